#pragma once

#include <QImage>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <optional>

namespace launcher::ui {

// A window's notification-area icon: the application's icon (or a small copy of a picture of
// the window), a tip, and a menu: an item named after the window (its caption) that shows it
// again, when the window has a caption, and one that asks to close. Clicks and double clicks are
// reported as clicked.
class NotificationIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    // Tips longer than this are cut.
    static constexpr int kMaxTipUnits = 127;

    NotificationIcon(const QImage& picture, const QString& closeTitle,
                     const QString& showTitle = {});

    void SetTip(const QString& tip);

    // Whether the desktop has a notification area to hold the icon (GNOME and many Wayland
    // desktops have none): a window hidden into a missing one could never be reached.
    static bool Available();
    // Tests only: answers of Available instead of the desktop's; none: the desktop's again.
    static void SetAvailableForTesting(std::optional<bool> available);

Q_SIGNALS:
    void showRequested();
    void closeRequested();
    void clicked();

private:
    QMenu menu;
};

}  // namespace launcher::ui
