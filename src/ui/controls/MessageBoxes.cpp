/*
 * Every box goes through Ask, which records the text and the count first and then either returns a
 * test's preset answer or shows a modal QMessageBox over a visible owner. Show and AskOkCancel
 * differ only in their buttons and default button. The hook state in this anonymous namespace is
 * shared by all boxes.
 */
#include "ui/controls/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <utility>

namespace launcher::ui {
namespace {

// GUI thread only, but for the count, which any thread may read.
MessageBoxes::Answer nextAnswer = MessageBoxes::Answer::kNone;
QString lastText;
std::atomic<int> count{0};

// A hidden parent is passed over for the active window. With no active window, the hidden parent,
// or null, is kept.
QWidget* Owner(QWidget* parent) {
    if (parent != nullptr && parent->isVisible()) {
        return parent;
    }
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? active : parent;
}

QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    lastText = text;
    ++count;
    // A test's answer is taken by one box only: a second box, which the test did not expect,
    // shows.
    if (const MessageBoxes::Answer answer = std::exchange(nextAnswer, MessageBoxes::Answer::kNone);
        answer != MessageBoxes::Answer::kNone) {
        // A preset kOk maps to Ok and kCancel to Cancel, whatever buttons the box has. Show
        // ignores the result either way.
        return answer == MessageBoxes::Answer::kOk ? QMessageBox::Ok : QMessageBox::Cancel;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, buttons, Owner(parent));
    box.setDefaultButton(defaultButton);
    // Escape answers Cancel when Cancel is offered, and Ok otherwise, so closing a plain box with
    // Escape still reads as OK.
    box.setEscapeButton(buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                                                              : QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void MessageBoxes::Show(QWidget* parent, const QString& text, const QString& caption) {
    Ask(parent, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxes::AskOkCancel(QWidget* parent, const QString& text, const QString& caption) {
    return Ask(parent, text, caption, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void MessageBoxes::SetNextAnswer(Answer answer) {
    nextAnswer = answer;
}

QString MessageBoxes::LastText() {
    return lastText;
}

int MessageBoxes::Count() {
    return count;
}

}  // namespace launcher::ui
