#pragma once

#include <QDialog>
#include <QKeyEvent>

namespace launcher::ui {

// A window of the launcher: a dialog that Enter and Escape never end, as they would end a
// QDialog by default.
class CLauncherDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

}  // namespace launcher::ui
