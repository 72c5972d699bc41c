#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace launcher::ui {

// The page of a web area: script dialogs are never shown, and every navigation and every
// request for a new window is reported before it happens.
class CWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit CWebPage(QObject* parent);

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
    // A page finished loading (also with an error page): its address.
    void documentComplete(const QUrl& url);

private:
    CWebPage* webPage;
    QUrl loadedUrl;
};

}  // namespace launcher::ui
