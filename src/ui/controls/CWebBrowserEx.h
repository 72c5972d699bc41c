#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace launcher::ui {

// The profile of the launcher window's web areas and the pages they open: their cache, cookies
// and connections, apart from the movie players' (the default profile). Clearing a profile's
// HTTP cache ends every connection its pages hold, the game's connection to the resource
// server included, so the cache the player clears is this one. Made on first use, with the
// application as its parent.
QWebEngineProfile* WebAreaProfile();

// The page of a web area: script dialogs are never shown, and every navigation and every
// request for a new window is reported before it happens.
class CWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    // A page of the default profile (the movie players').
    explicit CWebPage(QObject* parent);
    CWebPage(QWebEngineProfile* profile, QObject* parent);

Q_SIGNALS:
    // A navigation of this page or one of its frames is about to start; it is not cancelled.
    void navigationRequested(const QUrl& url);
    // The page asked for a new window (a link with a target, window.open) showing url.
    void newWindowRequested(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                          const QString& defaultValue, QString* result) override;
};

// A web area of the launcher window: a browser view without context menu, border or scroll
// bars, whose pages never show script dialogs.
class CWebBrowserEx : public QWebEngineView {
    Q_OBJECT

public:
    explicit CWebBrowserEx(QWidget* parent);

    CWebPage* Page() const { return webPage; }
    void Navigate(const QString& url);
    // The address of the last page that finished loading.
    QUrl LoadedUrl() const { return loadedUrl; }

Q_SIGNALS:
    // A page finished loading: its address, and whether it loaded (false: no answer, the
    // engine's own error page shows).
    void documentComplete(const QUrl& url, bool loaded);

private:
    CWebPage* webPage;
    QUrl loadedUrl;
};

}  // namespace launcher::ui
