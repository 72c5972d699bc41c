/*
 * Builds a tray icon from IconOf and a context menu with an optional show item and a close item,
 * each forwarding to its own signal. Tray activations by a click or a double click become clicked.
 * Available consults the test override before asking the system.
 */
#include "ui/controls/NotificationIcon.h"

#include <QApplication>

namespace launcher::ui {
namespace {

QIcon IconOf(const QImage& picture) {
    // A set application window icon always wins. A null picture also falls back to it, even when
    // that icon is null too.
    if (!QApplication::windowIcon().isNull() || picture.isNull()) {
        return QApplication::windowIcon();
    }
    // The picture is shrunk, or grown, to fit 32 x 32 with its aspect ratio kept.
    return QIcon(
        QPixmap::fromImage(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

std::optional<bool> availableForTesting;

}  // namespace

bool NotificationIcon::Available() {
    return availableForTesting ? *availableForTesting : QSystemTrayIcon::isSystemTrayAvailable();
}

void NotificationIcon::SetAvailableForTesting(std::optional<bool> available) {
    availableForTesting = available;
}

NotificationIcon::NotificationIcon(const QImage& picture, const QString& closeTitle,
                                   const QString& showTitle)
    : QSystemTrayIcon(IconOf(picture)) {
    if (!showTitle.isEmpty()) {
        QAction* show = menu.addAction(showTitle);
        show->setObjectName("trayShow");
        connect(show, &QAction::triggered, this, &NotificationIcon::showRequested);
        menu.setDefaultAction(show);
    }
    QAction* close = menu.addAction(closeTitle);
    close->setObjectName("trayClose");
    connect(close, &QAction::triggered, this, &NotificationIcon::closeRequested);
    setContextMenu(&menu);
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason == Trigger || reason == DoubleClick) {
            Q_EMIT clicked();
        }
    });
}

void NotificationIcon::SetTip(const QString& tip) {
    // left keeps the first kMaxTipUnits UTF-16 units; shorter tips pass whole.
    setToolTip(tip.left(kMaxTipUnits));
}

}  // namespace launcher::ui
