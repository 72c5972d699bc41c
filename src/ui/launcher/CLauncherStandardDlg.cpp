/*
 * Builds the launcher window's controls from the skin config's link entries: picture buttons that
 * open an address, minimise the window or ask to close it, and web areas whose page events go
 * through a GameAddressWatcher. Each watcher result goes to React, which may retry the first page
 * on a timer, reveal the web areas, or store a reported game address, hide the areas and accept
 * the dialog. Until the watcher reports a loaded page, paintEvent draws the skin's login text.
 * OnOwnerClosing schedules every control for deletion, so members hold them by QPointer and skip
 * any that have gone null.
 */
#include "ui/launcher/CLauncherStandardDlg.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include "app/DesktopIntegration.h"
#include "app/LauncherApp.h"
#include "support/Log.h"
#include "ui/controls/CWebBrowserEx.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/controls/NotificationIcon.h"
#include "ui/controls/SkinImages.h"
#include "ui/controls/WebLinks.h"
#include "ui/launcher/CLauncherTranslucentDlg.h"
#include "ui/model/SkinWindows.h"

namespace launcher::ui {
namespace {

// The link types from the config. Any other type makes no control but does not stop the loop. A
// button's type is kLinkButtonBase plus this value, so 201 to 203.
enum LinkType { kOpenLink = 1, kMinimize = 2, kClose = 3, kWebArea = 4 };

constexpr QRgb kLoginTextColor = 0x777777;
// "logintexts" is drawn bold in a cell this many pixels high.
constexpr int kLoginTextHeight = 48;

// The link's 1-based number and a picture state name the archive entry: EntryName(3, "d") gives
// "config/3_d.png".
std::string EntryName(int number, const char* state) {
    return "config/" + std::to_string(number) + "_" + state + ".png";
}

QString Utf8(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

// The watcher is built from the config's gameheader. The owner is the layered window whose title,
// visibility and tray behaviour these controls drive.
CLauncherStandardDlg::CLauncherStandardDlg(LauncherApp& app, CLauncherTranslucentDlg* owner)
    : CStandardDialog(QColor::fromRgb(kColorKey), owner),
      app(app),
      launcherWindow(owner),
      watcher(app.GetConfig().gameheader) {
    setObjectName("launcherControls");
    const LauncherConfig& config = app.GetConfig();
    textFont = QApplication::font();
    textFont.setBold(true);
    // 48 * 5 / 6 = 40 pixels, so the bold text fits inside the 48-pixel cell.
    textFont.setPixelSize(kLoginTextHeight * 5 / 6);

    const QString caption = FromUtf8(config.title + " V" + config.version);
    setWindowTitle(caption);
    owner->setWindowTitle(caption);

    // Links are built in config order, and the first one that fails ends the loop. If link 2's
    // normal picture is missing, links 3 and later are never created.
    for (size_t i = 0; i < config.links.size(); ++i) {
        const LinkEntry& link = config.links[i];
        // The number is 1-based, so the first link reads "config/1_n.png".
        const int number = static_cast<int>(i) + 1;
        bool made = true;
        switch (link.type) {
            case kOpenLink:
            case kMinimize:
            case kClose:
                made = MakeLinkButton(number, link);
                break;
            case kWebArea:
                made = MakeWebArea(link);
                break;
            default:
                break;
        }
        if (!made) {
            break;
        }
    }
}

// The owner lets the controls go first (OnOwnerClosing).
CLauncherStandardDlg::~CLauncherStandardDlg() = default;

// Fails, and so stops the constructor's loop, when there is no archive or when the normal or
// pressed picture cannot be loaded.
bool CLauncherStandardDlg::MakeLinkButton(int number, const LinkEntry& link) {
    AssetArchive* skin = app.GetArchive();
    if (skin == nullptr) {
        return false;
    }
    AssetArchive& archive = *skin;
    const QImage normal = LoadEntryImage(archive, EntryName(number, "n"));
    if (normal.isNull()) {
        return false;
    }
    const QImage down = LoadEntryImage(archive, EntryName(number, "d"));
    if (down.isNull()) {
        return false;
    }
    // A picture for the hovered button is optional.
    QImage over;
    // When the entry is absent, over stays a null QImage for ApplyPictures.
    if (std::optional<AssetArchive::Bytes> bytes = archive.ReadEntry(EntryName(number, "o"))) {
        over = DecodeImage(bytes->data(), bytes->size());
    }
    auto* button = new CxSkinButton(this);
    button->setObjectName(QString("link%1").arg(number));
    // The button takes its size from the normal picture; the link's width and height are not used
    // here.
    button->setGeometry(QRect(QPoint(link.x, link.y), normal.size()));
    button->ApplyPictures(normal, down, over);
    button->SetButtonType(kLinkButtonBase + link.type);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    switch (link.type) {
        case kOpenLink:
            // Only type 1 opens its address; the others would hand "_blank" to the desktop.
            button->SetLinkUrl(link.url);
            break;
        case kMinimize:
            connect(button, &CxSkinButton::clicked, this, &CLauncherStandardDlg::Minimize);
            break;
        case kClose:
            connect(button, &CxSkinButton::clicked, this, &CLauncherStandardDlg::ConfirmClose);
            break;
    }
    button->show();
    linkButtons.emplace_back(button);
    return true;
}

// Only the first web area gets its signals connected, so only its pages reach the watcher. Later
// areas just load their links.
bool CLauncherStandardDlg::MakeWebArea(const LinkEntry& link) {
    const bool first = webAreas.empty();
    auto* area = new CWebBrowserEx(this);
    // The first area is named "web150", the next "web151", and so on.
    area->setObjectName(QString("web%1").arg(kWebAreaBase + static_cast<int>(webAreas.size())));
    area->setGeometry(link.x, link.y, link.width, link.height);
    // Stays hidden until a watcher reaction sets showWebAreas.
    area->hide();
    webAreas.emplace_back(area);
    // Kept at the same index as the area, for RefreshWebAreas and the retry timer.
    webAreaUrls.push_back(FromUtf8(link.url));
    if (first) {
        connect(area, &CWebBrowserEx::documentComplete, this, [this](const QUrl& url, bool loaded) {
            React(watcher.OnDocumentComplete(Utf8(url).toStdString(), loaded));
        });
        connect(area->Page(), &CWebPage::navigationRequested, this, [this](const QUrl& url) {
            React(watcher.OnBeforeNavigate(Utf8(url).toStdString()));
        });
        connect(area->Page(), &CWebPage::newWindowRequested, this, [this](const QUrl& url) {
            React(watcher.OnBeforeNavigate(Utf8(url).toStdString()));
            // Once a game address is known, new-window requests are no longer sent to the desktop
            // browser.
            if (!gameAddress) {
                OpenWebLink(url);
            }
        });
        // The area starts on an empty page, as its first navigation.
        React(watcher.OnBeforeNavigate("about:blank"));
        // If the blank page alone already yields a game address, the area is not navigated, and
        // false ends link building.
        if (gameAddress) {
            return false;
        }
    }
    area->Navigate(FromUtf8(link.url));
    return true;
}

// The steps are ordered: retry scheduling and showing run for every reaction, while hiding and
// accepting run only when a game address is reported.
void CLauncherStandardDlg::React(const GameAddressWatcher::Reaction& reaction) {
    if (reaction.retryFirstPageMs > 0) {
        // The login page could not be reached: "logintexts" (or a word of ours) stays, and the
        // page is asked for again until it loads.
        ostlib::Log(ostlib::LogLevel::kError,
                    "launcher window: the first page did not load, trying again in {} ms",
                    reaction.retryFirstPageMs);
        // The retry is skipped if the page has loaded, an address has arrived, or the first area
        // was deleted meanwhile. Using this as context drops the timer if the dialog is destroyed.
        QTimer::singleShot(reaction.retryFirstPageMs, this, [this] {
            if (!watcher.PageLoaded() && !gameAddress && !webAreas.empty() && webAreas.front()) {
                webAreas.front()->Navigate(webAreaUrls.front());
            }
        });
        // Repaints so that paintEvent can draw the fallback text while the page is failing.
        update();
    }
    if (reaction.showWebAreas) {
        for (const QPointer<CWebBrowserEx>& area : webAreas) {
            if (area) {
                area->show();
            }
        }
        update();
    }
    if (!reaction.gameAddress) {
        return;
    }
    if (reaction.hideWebAreas) {
        for (const QPointer<CWebBrowserEx>& area : webAreas) {
            if (area) {
                area->hide();
            }
        }
    }
    // The first reported address is not guarded, so a later reaction with an address replaces it
    // before Accept runs.
    gameAddress = reaction.gameAddress;
    // Leave the web area's event before the window goes.
    QMetaObject::invokeMethod(this, &CLauncherStandardDlg::Accept, Qt::QueuedConnection);
}

// Areas deleted since, or all of them after OnOwnerClosing clears the list, are skipped.
void CLauncherStandardDlg::RefreshWebAreas() {
    // Each area loads its own link's page again.
    for (size_t i = 0; i < webAreas.size(); ++i) {
        if (webAreas[i]) {
            webAreas[i]->Navigate(webAreaUrls[i]);
        }
    }
}

void CLauncherStandardDlg::HideToTray() {
    const LauncherConfig& config = app.GetConfig();
    // The icon and its connections are made only once and reused on later calls. Only the tip is
    // set again each time.
    if (!trayIcon) {
        trayIcon = std::make_unique<NotificationIcon>(launcherWindow->Picture(),
                                                      FromUtf8(config.notifyCloseTitle),
                                                      launcherWindow->windowTitle());
        connect(trayIcon.get(), &NotificationIcon::showRequested, this,
                &CLauncherStandardDlg::RestoreFromTray);
        connect(trayIcon.get(), &NotificationIcon::closeRequested, this,
                &CLauncherStandardDlg::Reject);
        connect(trayIcon.get(), &NotificationIcon::clicked, this,
                &CLauncherStandardDlg::RestoreFromTray);
    }
    trayIcon->SetTip(FromUtf8(config.notityTitle));
    trayIcon->show();
    launcherWindow->hide();
}

void CLauncherStandardDlg::RestoreFromTray() {
    // Clearing autorun lets the owner's OnShowing show the window on later shows instead of
    // sending it back to the tray.
    app.SetAutorun(false);
    launcherWindow->show();
    launcherWindow->raise();
    launcherWindow->activateWindow();
    if (trayIcon) {
        trayIcon->hide();
    }
}

void CLauncherStandardDlg::ConfirmClose() {
    const LauncherConfig& config = app.GetConfig();
    const QString caption = FromUtf8(ShortcutName(config, app.GetLauncherPath()));
    // Cancel leaves everything as it is; OK accepts with no game address set.
    if (MessageBoxes::AskOkCancel(launcherWindow, FromUtf8(config.closeMsg), caption)) {
        Accept();
    }
}

void CLauncherStandardDlg::Minimize() {
    launcherWindow->showMinimized();
}

// Clearing the lists makes React, RefreshWebAreas and paintEvent find no controls afterwards. The
// tray icon object is kept, only hidden.
void CLauncherStandardDlg::OnOwnerClosing() {
    for (QPointer<CxSkinButton>& button : linkButtons) {
        if (button) {
            button->deleteLater();
        }
    }
    linkButtons.clear();
    // Web areas may be inside one of their own events: they go once it has returned.
    for (QPointer<CWebBrowserEx>& area : webAreas) {
        if (area) {
            area->hide();
            area->deleteLater();
        }
    }
    webAreas.clear();
    if (trayIcon) {
        trayIcon->hide();
    }
}

// Once the watcher reports a loaded page, nothing is painted, and the web areas cover their space.
void CLauncherStandardDlg::paintEvent(QPaintEvent*) {
    if (watcher.PageLoaded()) {
        return;
    }
    const LauncherConfig& config = app.GetConfig();
    const QString text = FromUtf8(config.logintexts);
    if (text.isEmpty()) {
        // The fallback word is centred in the first web area's rectangle, and only while its page
        // is failing.
        if (watcher.FirstPageFailing() && !webAreas.empty() && webAreas.front()) {
            // Without a text of the skin's, a word of ours where the page would be.
            QPainter painter(this);
            painter.setPen(QColor::fromRgb(kLoginTextColor));
            painter.drawText(webAreas.front()->geometry(), Qt::AlignCenter | Qt::TextWordWrap,
                             QString::fromUtf8(launcher_window::kLoginPageUnreachable));
        }
        return;
    }
    QPainter painter(this);
    painter.setFont(textFont);
    const QFontMetrics metrics(textFont);
    // The box is exactly the text's advance wide and the font's height tall, at the configured
    // point, and is filled black under the grey text.
    const QRect box(QPoint(config.loginTextX, config.loginTextY),
                    QSize(metrics.horizontalAdvance(text), metrics.height()));
    painter.fillRect(box, Qt::black);
    painter.setPen(QColor::fromRgb(kLoginTextColor));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace launcher::ui
