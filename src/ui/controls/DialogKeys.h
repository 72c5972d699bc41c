#pragma once

#include <QKeyEvent>

namespace launcher::ui {

// Enter and Escape, which end a dialog by default; the launcher's windows never end by them.
inline bool IsDialogEndingKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape || event.key() == Qt::Key_Return ||
           event.key() == Qt::Key_Enter;
}

}  // namespace launcher::ui
