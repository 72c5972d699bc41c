#pragma once

#include <QImage>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

namespace launcher::ui {

// A window's notification-area icon: the application's icon (or a small copy of a picture of
// the window), a tip, and a menu whose one item asks to close. Clicks and double clicks are
// reported as clicked.
class NotificationIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    // Tips longer than this are cut.
    static constexpr int kMaxTipUnits = 127;

    NotificationIcon(const QImage& picture, const QString& closeTitle);

    void SetTip(const QString& tip);

Q_SIGNALS:
    void closeRequested();
    void clicked();

private:
    QMenu menu;
};

}  // namespace launcher::ui
