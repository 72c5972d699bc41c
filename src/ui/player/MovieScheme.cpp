#include "ui/player/MovieScheme.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "support/Log.h"
#include "ui/model/PlayerPage.h"
#include "ui/player/CShockwaveFlash.h"

// The player's files live in the program, in a library: they are linked in when named.
static void InitMoviePlayerFiles() {
    Q_INIT_RESOURCE(movie_player);
}

namespace launcher::ui {
namespace {

// The player's own files are compiled into the program under this resource folder.
constexpr char kPlayerFiles[] = ":/player/";

QByteArray ContentType(std::string_view name) {
    const std::string_view type = PlayerContentType(name);
    return QByteArray(type.data(), static_cast<qsizetype>(type.size()));
}

// Answers a request with bytes that stay valid while the job lives.
void Reply(QWebEngineUrlRequestJob* job, std::string_view name, const QByteArray& bytes) {
    auto* body = new QBuffer(job);
    body->setData(bytes);
    job->reply(ContentType(name), body);
}

// Serves app://game/ruffle/... (the player's files) and app://game/N/... (player N's page,
// movie and calls), as the player's page model routes them.
class MovieSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    int Add(CShockwaveFlash& player) {
        players.insert(++lastId, &player);
        return lastId;
    }
    void Remove(int id) { players.remove(id); }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        using Kind = PlayerRequest::Kind;
        const PlayerRequest request = RoutePlayerRequest(
            job->requestUrl().toString(QUrl::FullyEncoded).toStdString(), kMovieOrigin,
            job->initiator().toString().toStdString(), [this](int id) {
                const QPointer<CShockwaveFlash> player = players.value(id);
                return player != nullptr ? player->PageKey() : std::string();
            });
        if (request.kind == Kind::kPlayerFile) {
            ServePlayerFile(job, QString::fromStdString(request.name));
            return;
        }
        QPointer<CShockwaveFlash> player = players.value(request.player);
        if (request.kind == Kind::kNotFound || player == nullptr) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        switch (request.kind) {
            case Kind::kDenied:
                // Another page (say, the operator's page in the launcher window, which shares
                // the profile) asked for the player's movie or calls, or the movie itself
                // asked for the calls that only the page's script makes.
                ostlib::Log(ostlib::LogLevel::kError, "movie player: refused a request for {}",
                            job->requestUrl().path().toUtf8().constData());
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            case Kind::kPage:
                Reply(job, "index.html", player->PageHtml());
                return;
            case Kind::kMovie:
                Reply(job, "movie.swf", player->Movie());
                return;
            default:
                break;
        }
        // A call of the page: answered at once, so that the page goes on, and handed to the
        // player outside of the engine's request handling.
        Reply(job, "", QByteArray());
        QMetaObject::invokeMethod(
            player,
            [player, kind = request.kind, text = QString::fromStdString(request.text)] {
                if (player) {
                    player->HandlePageRequest(kind, text);
                }
            },
            Qt::QueuedConnection);
    }

private:
    static void ServePlayerFile(QWebEngineUrlRequestJob* job, const QString& name) {
        auto* file = new QFile(QLatin1String(kPlayerFiles) + name, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(ContentType(name.toStdString()), file);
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
    return QUrl(QString::fromStdString(PlayerPageUrl(kMovieOrigin, id)));
}

std::string MovieSchemeRegistration::PageBase() const {
    return PlayerPageBase(kMovieOrigin, id);
}

}  // namespace launcher::ui
