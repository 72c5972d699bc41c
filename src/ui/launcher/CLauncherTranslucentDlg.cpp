#include "ui/launcher/CLauncherTranslucentDlg.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/LauncherApp.h"
#include "ui/controls/CWebBrowserEx.h"
#include "ui/controls/NotificationIcon.h"
#include "ui/launcher/CLauncherStandardDlg.h"

namespace launcher::ui {
namespace {

bool IsFunctionKey(int key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F12;
}

// Editing keys that a form in a web area needs: text typed with Shift, and the usual
// clipboard and undo shortcuts.
bool IsEditingKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ShiftModifier) {
        return true;
    }
    if (modifiers == Qt::ControlModifier) {
        switch (key.key()) {
            case Qt::Key_A:
            case Qt::Key_C:
            case Qt::Key_V:
            case Qt::Key_X:
            case Qt::Key_Y:
            case Qt::Key_Z:
                return true;
            default:
                return false;
        }
    }
    return false;
}

bool InsideWebArea(QObject* target) {
    for (QObject* object = target; object != nullptr; object = object->parent()) {
        if (qobject_cast<CWebBrowserEx*>(object) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

CLauncherTranslucentDlg::CLauncherTranslucentDlg(LauncherApp& app, QImage background)
    : CTranslucentDialog(std::move(background), nullptr), app(app) {
    setObjectName("launcherWindow");
    // Keys typed anywhere in the window, the web areas included, pass by here first.
    qApp->installEventFilter(this);
}

CLauncherTranslucentDlg::~CLauncherTranslucentDlg() {
    qApp->removeEventFilter(this);
}

CLauncherStandardDlg* CLauncherTranslucentDlg::Controls() const {
    return static_cast<CLauncherStandardDlg*>(Companion());
}

std::optional<std::string> CLauncherTranslucentDlg::GameAddress() const {
    return Controls() != nullptr ? Controls()->GameAddress() : std::nullopt;
}

CStandardDialog* CLauncherTranslucentDlg::MakeControlsDialog() {
    return new CLauncherStandardDlg(app, this);
}

bool CLauncherTranslucentDlg::OnShowing() {
    // Started with "/autorun": only the icon shows, until it is clicked. Without a
    // notification area the window shows, or it could never be reached.
    if (app.IsAutorun() && NotificationIcon::Available()) {
        Controls()->HideToTray();
        return false;
    }
    return true;
}

bool CLauncherTranslucentDlg::ConsumesKey(QObject* target, const QKeyEvent& key) const {
    if (IsFunctionKey(key.key())) {
        return true;
    }
    const bool chord = (key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
    if (!chord) {
        return false;
    }
    return !(InsideWebArea(target) && IsEditingKey(key));
}

bool CLauncherTranslucentDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() == Qt::Key_F5 && key.modifiers() == Qt::NoModifier) {
        if (event->type() == QEvent::KeyPress) {
            Controls()->RefreshWebAreas();
        }
        return true;
    }
    return ConsumesKey(watched, key);
}

}  // namespace launcher::ui
