/*
 * Hosts the movie player in a web view whose page is served under the movie scheme, with a cover
 * widget in the background colour over it until the page reports its first frame. A movie comes in
 * as bytes behind a signature and length header, or from a file. Prepare can load a page that
 * compiles the player with no movie, and a movie given later is started in that page by script.
 * Play, Stop and movie calls run as scripts, queued until the page has loaded. The page's reports,
 * calls and FSCommands arrive in HandlePageRequest, which updates the flags and emits signals.
 */
#include "ui/player/CShockwaveFlash.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <limits>

#include "app/InvokeXml.h"
#include "app/Skin.h"
#include "support/Log.h"
#include "ui/controls/CWebBrowserEx.h"
#include "ui/controls/WebLinks.h"
#include "ui/player/MovieScheme.h"
#include "ui/player/WebEngine.h"

namespace launcher::ui {
namespace {

// The player's page: shows only the program's own pages; a movie's links open in the
// desktop's browser.
class MoviePage final : public CWebPage {
public:
    explicit MoviePage(QObject* parent) : CWebPage(parent) {
        // A game's sound starts with the game, not at the player's first click.
        settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        connect(this, &CWebPage::newWindowRequested, this, &MoviePage::OpenOutside);
    }

protected:
    // Only addresses of the movie scheme load in the view; any other, such as a movie's link, is
    // opened outside and refused here.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (url.scheme() == QLatin1String(kMovieScheme)) {
            return CWebPage::acceptNavigationRequest(url, type, isMainFrame);
        }
        OpenOutside(url);
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override {
        // Only the first 400 characters of a console message are logged.
        ostlib::Log(ostlib::LogLevel::kInfo, "movie player: {} ({}:{})",
                    message.left(400).toUtf8().constData(), source.toUtf8().constData(), line);
    }

private:
    static void OpenOutside(const QUrl& url) { OpenWebLink(url); }
};

}  // namespace

CShockwaveFlash::CShockwaveFlash(QWidget* parent)
    : QWidget(parent), view(new QWebEngineView(this)), cover(new QWidget(this)) {
    // The page is parented to the view, so the view owns and deletes it.
    auto* page = new MoviePage(view);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    registration = std::make_unique<MovieSchemeRegistration>(*this, *page->profile());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    cover->setObjectName("cover");
    cover->setAutoFillBackground(true);
    // Input goes to the view beneath.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetBackgroundColor(background);
    // Runs whether or not the load succeeded; std::exchange empties the queue first, so the queued
    // scripts run once, in the order they were queued.
    connect(view, &QWebEngineView::loadFinished, this, [this](bool) {
        pageReady = true;
        for (const QString& script : std::exchange(waitingScripts, {})) {
            view->page()->runJavaScript(script);
        }
    });
}

CShockwaveFlash::~CShockwaveFlash() = default;

void CShockwaveFlash::SetBackgroundColor(const QColor& color) {
    background = color;
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, color);
    cover->setPalette(palette);
}

void CShockwaveFlash::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    cover->setGeometry(rect());
}

bool CShockwaveFlash::LoadMovieFromBytes(const unsigned char* data, size_t size) {
    // Empty data or a size beyond uint32_t is refused, since the stream takes a 32-bit length.
    if (data == nullptr || size == 0 || size > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    // The stream presents a header (signature, length) and then the movie.
    FlashMemoryStream stream(data, static_cast<uint32_t>(size));
    uint32_t header[2] = {};
    uint32_t read = 0;
    stream.Read(&header[0], sizeof header[0], &read);
    stream.Read(&header[1], sizeof header[1], &read);
    // The length word must equal size, the byte count passed in.
    if (header[0] != FlashMemoryStream::kSignature || header[1] != size) {
        return false;
    }
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qsizetype filled = 0;
    // Read may return fewer bytes than asked; the loop keeps reading until the buffer is full or a
    // read fails.
    while (filled < bytes.size() &&
           stream.Read(bytes.data() + filled, static_cast<uint32_t>(bytes.size() - filled),
                       &read) == FlashMemoryStream::kOk) {
        filled += read;
    }
    // A short read leaves the movie already held untouched.
    if (filled != bytes.size()) {
        return false;
    }
    movie = std::move(bytes);
    LogStartStep("movie given to the player");
    playing = true;
    frameDrawn = false;
    cover->show();
    cover->raise();
    // A prepared page gets the movie by script; a page still preparing starts it on its "prepared"
    // report; with no page under way a new page loads, its settings carrying the movie.
    if (prepared) {
        StartMovieInPreparedPage();
    } else if (preparing) {
        movieWaiting = true;
    } else {
        StartPage();
    }
    return true;
}

void CShockwaveFlash::Prepare() {
    // A second Prepare, or one made after a movie is held, does nothing.
    if (!movie.isEmpty() || preparing) {
        return;
    }
    preparing = true;
    StartPage();
}

bool CShockwaveFlash::LoadMovieFromFile(const std::filesystem::path& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = input.size();
    if (size <= 0) {
        return false;
    }
    const QByteArray bytes = input.readAll();
    // A read shorter than the file's size counts as a failure.
    if (bytes.size() != size ||
        !LoadMovieFromBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                            static_cast<size_t>(bytes.size()))) {
        return false;
    }
    // Local security is relaxed only after the movie was accepted.
    DisableLocalSecurity();
    return true;
}

void CShockwaveFlash::StartPage() {
    pageReady = false;
    // Every page its own: calls of a page that is gone are refused.
    pageKey = NewPlayerPageKey();
    // Scripts queued for the previous page are dropped, not run on the new one.
    waitingScripts.clear();
    LogStartStep("player page requested");
    view->load(registration->PageUrl());
}

void CShockwaveFlash::StartMovieInPreparedPage() {
    view->page()->runJavaScript(QString::fromStdString(PlayerLoadMovieScript(socketProxyPort)));
}

QByteArray CShockwaveFlash::PageHtml() const {
    // prepareOnly holds while no movie is held, so a page started by Prepare compiles an empty
    // player.
    const PlayerPageSettings settings{
        .base = registration->PageBase(),
        .publicPath = PlayerFilesPath(kMovieOrigin),
        .socketProxyPort = socketProxyPort,
        .backgroundRgb = static_cast<uint32_t>(background.rgb() & 0xffffff),
        .prepareOnly = movie.isEmpty(),
        .key = pageKey,
    };
    return QByteArray::fromStdString(PlayerPageHtml(settings));
}

void CShockwaveFlash::HandlePageRequest(PlayerRequest::Kind what, const QString& text) {
    if (what == PlayerRequest::Kind::kCall) {
        Q_EMIT FlashCall(text.toStdString());
    } else if (what == PlayerRequest::Kind::kFsCommand) {
        const auto [command, args] = ParseFsCommandText(text.toStdString());
        Q_EMIT FSCommand(command, args);
    } else if (what == PlayerRequest::Kind::kState) {
        // Only the first "drawn" report hides the cover and emits FirstFrameDrawn; later ones are
        // ignored until a new movie clears frameDrawn.
        if (text == QLatin1String("drawn")) {
            if (!frameDrawn) {
                frameDrawn = true;
                cover->hide();
                Q_EMIT FirstFrameDrawn();
            }
            return;
        }
        if (text == QLatin1String("prepared")) {
            prepared = true;
            // A movie that arrived while preparing starts now, once, since movieWaiting is
            // cleared.
            if (std::exchange(movieWaiting, false)) {
                StartMovieInPreparedPage();
            }
            return;
        }
        const bool loaded = text == QLatin1String("loaded");
        if (!loaded && preparing && !prepared) {
            // The player could not be prepared: a page of the movie's own tries again.
            preparing = false;
            // With no waiting movie nothing else happens; a later movie starts its own page, since
            // preparing is now false.
            if (std::exchange(movieWaiting, false)) {
                StartPage();
            }
            return;
        }
        // Any report other than "loaded" past preparation, such as "failed: why", stops playing
        // and MovieLoaded gets false.
        if (!loaded) {
            ostlib::Log(ostlib::LogLevel::kError, "movie player: the movie was not loaded: {}",
                        text.left(400).toUtf8().constData());
            playing = false;
        }
        Q_EMIT MovieLoaded(loaded);
    }
}

void CShockwaveFlash::Play() {
    // Counts as playing only when a movie is held.
    playing = !movie.isEmpty();
    RunWhenPageReady(QString::fromStdString(PlayerPlayScript()));
}

void CShockwaveFlash::Stop() {
    playing = false;
    RunWhenPageReady(QString::fromStdString(PlayerStopScript()));
}

void CShockwaveFlash::CallFunction(const std::string& invokeXml) {
    const std::optional<InvokeCall> call = ParseInvoke(invokeXml);
    // Unparsable invoke XML, or no movie, drops the call.
    if (!call || movie.isEmpty()) {
        return;
    }
    RunWhenPageReady(QString::fromStdString(PlayerCallMovieScript(call->name, call->values)));
}

void CShockwaveFlash::RunWhenPageReady(const QString& script) {
    // Runs at once on a loaded page; while it loads, scripts are queued only when a movie is held,
    // so those made before any movie are dropped.
    if (pageReady) {
        view->page()->runJavaScript(script);
    } else if (!movie.isEmpty()) {
        waitingScripts.append(script);
    }
}

}  // namespace launcher::ui
