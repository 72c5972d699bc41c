#include "ui/controls/NotificationIcon.h"

#include <QApplication>

namespace launcher::ui {
namespace {

QIcon IconOf(const QImage& picture) {
    if (!QApplication::windowIcon().isNull() || picture.isNull()) {
        return QApplication::windowIcon();
    }
    return QIcon(
        QPixmap::fromImage(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace

NotificationIcon::NotificationIcon(const QImage& picture, const QString& closeTitle)
    : QSystemTrayIcon(IconOf(picture)) {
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
    setToolTip(tip.left(kMaxTipUnits));
}

}  // namespace launcher::ui
