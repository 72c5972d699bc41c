#include "ui/player/MovieScheme.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "ui/player/CShockwaveFlash.h"

// The player's files live in the program, in a library: they are linked in when named.
static void InitMoviePlayerFiles() {
    Q_INIT_RESOURCE(movie_player);
}

namespace launcher::ui {
namespace {

// The player's own files are compiled into the program under this resource folder.
constexpr char kPlayerFiles[] = ":/player/";

QByteArray ContentType(const QString& path) {
    if (path.endsWith(QLatin1String(".js"))) {
        return "text/javascript";
    }
    if (path.endsWith(QLatin1String(".wasm"))) {
        return "application/wasm";
    }
    if (path.endsWith(QLatin1String(".html"))) {
        return "text/html";
    }
    return "application/octet-stream";
}

// Answers a request with bytes that stay valid while the job lives.
void Reply(QWebEngineUrlRequestJob* job, const QString& path, const QByteArray& bytes) {
    auto* body = new QBuffer(job);
    body->setData(bytes);
    job->reply(ContentType(path), body);
}

// Serves app://game/ruffle/... (the player's files) and app://game/N/... (player N's page,
// movie and calls).
class MovieSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    int Add(CShockwaveFlash& player) {
        players.insert(++lastId, &player);
        return lastId;
    }
    void Remove(int id) { players.remove(id); }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String("game")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
        if (parts.size() == 2 && parts[0] == QLatin1String("ruffle")) {
            ServePlayerFile(job, parts[1]);
            return;
        }
        bool isNumber = false;
        const int id = parts.size() == 2 ? parts[0].toInt(&isNumber) : 0;
        QPointer<CShockwaveFlash> player = isNumber ? players.value(id) : nullptr;
        if (player == nullptr) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString& what = parts[1];
        // A player's movie and calls are its own page's business: no other page (say, the
        // operator's page in the launcher window, which shares the profile) may ask for them.
        if (what != QLatin1String("index.html") && job->initiator() != QUrl(kMovieOrigin)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (what == QLatin1String("index.html")) {
            Reply(job, what, player->PageHtml());
        } else if (what == QLatin1String("movie.swf")) {
            Reply(job, what, player->Movie());
        } else if (what == QLatin1String("call") || what == QLatin1String("fscommand") ||
                   what == QLatin1String("state")) {
            // A call of the page: answered at once, so that the page goes on, and handed to
            // the player outside of the engine's request handling.
            Reply(job, what, QByteArray());
            const QString text =
                QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1());
            QMetaObject::invokeMethod(
                player,
                [player, what, text] {
                    if (player) {
                        player->HandlePageRequest(what, text);
                    }
                },
                Qt::QueuedConnection);
        } else {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        }
    }

private:
    static void ServePlayerFile(QWebEngineUrlRequestJob* job, const QString& name) {
        auto* file = new QFile(QLatin1String(kPlayerFiles) + name, job);
        if (name.contains(u'/') || !file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(ContentType(name), file);
    }

    QHash<int, QPointer<CShockwaveFlash>> players;
    int lastId = 0;
};

// One handler for every profile; it lives as long as the program.
MovieSchemeHandler& Handler() {
    static auto* handler = new MovieSchemeHandler;
    return *handler;
}

}  // namespace

void RegisterMovieScheme() {
    InitMoviePlayerFiles();
    QWebEngineUrlScheme scheme(kMovieScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

MovieSchemeRegistration::MovieSchemeRegistration(CShockwaveFlash& player,
                                                 QWebEngineProfile& profile)
    : id(Handler().Add(player)) {
    if (profile.urlSchemeHandler(kMovieScheme) == nullptr) {
        profile.installUrlSchemeHandler(kMovieScheme, &Handler());
    }
}

MovieSchemeRegistration::~MovieSchemeRegistration() {
    Handler().Remove(id);
}

QUrl MovieSchemeRegistration::PageUrl() const {
    return QUrl(QStringLiteral("%1/%2/index.html").arg(QLatin1String(kMovieOrigin)).arg(id));
}

}  // namespace launcher::ui
