/*
 * Wires up the launcher's web areas. CWebBrowserEx installs a CWebPage of the shared
 * WebAreaProfile and turns loadFinished into documentComplete carrying the page's address.
 * CWebPage reports each navigation and lets it proceed, and swallows script dialogs. A new-window
 * request is answered with a throwaway NewWindowPage: it catches the first navigation, re-emits it
 * as the opener's newWindowRequested and schedules its own deletion.
 */
#include "ui/controls/CWebBrowserEx.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace launcher::ui {
namespace {

// Takes the first navigation of a window that a page opened, reports it and goes away.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(CWebPage* opener) : QWebEnginePage(opener->profile(), opener), opener(opener) {}

protected:
    // Every navigation is refused, so the new window never loads anything, and only the first one
    // is reported.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!reported) {
            reported = true;
            Q_EMIT opener->newWindowRequested(url);
            deleteLater();
        }
        return false;
    }

private:
    CWebPage* opener;
    bool reported = false;
};

}  // namespace

QWebEngineProfile* WebAreaProfile() {
    // Off the record, as the default profile: nothing of the pages outlives the program.
    static QWebEngineProfile* const profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}

CWebPage::CWebPage(QObject* parent) : CWebPage(QWebEngineProfile::defaultProfile(), parent) {}

CWebPage::CWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
}

bool CWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    Q_EMIT navigationRequested(url);
    return true;
}

QWebEnginePage* CWebPage::createWindow(WebWindowType) {
    return new NewWindowPage(this);
}

void CWebPage::javaScriptAlert(const QUrl&, const QString&) {}

// Confirm and prompt both answer as if cancelled.
bool CWebPage::javaScriptConfirm(const QUrl&, const QString&) {
    return false;
}

bool CWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}

CWebBrowserEx::CWebBrowserEx(QWidget* parent)
    : QWebEngineView(parent), webPage(new CWebPage(WebAreaProfile(), this)) {
    setPage(webPage);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool loaded) {
        // Stored before the signal, so a handler that reads LoadedUrl sees the new address.
        loadedUrl = url();
        Q_EMIT documentComplete(loadedUrl, loaded);
    });
}

void CWebBrowserEx::Navigate(const QString& url) {
    load(QUrl::fromUserInput(url));
}

}  // namespace launcher::ui
