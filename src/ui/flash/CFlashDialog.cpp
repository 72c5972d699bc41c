#include "ui/flash/CFlashDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTransform>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/FrontEndCommand.h"
#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "support/Log.h"
#include "ui/controls/CTranslucentDialog.h"
#include "ui/controls/SkinImages.h"
#include "ui/controls/WebLinks.h"
#include "ui/player/CShockwaveFlash.h"

namespace launcher::ui {

namespace {

// A window shape of no pixel: QWidget::setMask takes an empty region for no mask at all, so the
// shape is a pixel outside the window.
const QRegion kNoPixel(-1, -1, 1, 1);

}  // namespace

CFlashDialog::CFlashDialog(LauncherApp& app)
    : CLauncherDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
      app(app),
      movie(new CShockwaveFlash(this)) {
    setWindowTitle(FromUtf8(app.GetConfig().title));
    const QScreen* screen = QApplication::primaryScreen();
    setGeometry(screen != nullptr ? screen->geometry() : QRect(0, 0, 800, 600));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(movie);
    movie->setObjectName("movie");
    // White is the colour key, where the movie leaves its background too. Until the first
    // frame is drawn the window shows nothing and takes no click.
    movie->SetBackgroundColor(QColor::fromRgb(kKeyColor));
    setMask(kNoPixel);
    connect(movie, &CShockwaveFlash::FlashCall, this, &CFlashDialog::OnFlashCall);
    connect(movie, &CShockwaveFlash::FSCommand, this, &CFlashDialog::OnFSCommand);
    connect(movie, &CShockwaveFlash::MovieLoaded, this, [this](bool loaded) {
        if (!loaded) {
            GiveUp("the player could not load it");
        } else if (!movie->IsFrameDrawn()) {
            watchdog.start(kFirstFrameLimitMs);
        }
    });
    connect(movie, &CShockwaveFlash::FirstFrameDrawn, this, [this] {
        watchdog.stop();
        UpdateShape();
    });
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [this] { GiveUp("it showed nothing in time"); });
    connect(this, &QDialog::finished, this, [this] {
        watchdog.stop();
        shapeTimer.stop();
    });
    shapeTimer.setSingleShot(true);
    shapeTimer.setInterval(kShapePeriodMs);
    connect(&shapeTimer, &QTimer::timeout, this, &CFlashDialog::UpdateShape);

    AssetArchive* archive = app.GetArchive();
    const std::optional<AssetArchive::Bytes> bytes =
        archive != nullptr ? archive->ReadEntry(kMovieEntry) : std::nullopt;
    if (!bytes) {
        GiveUp("it is not in the skin");
    } else if (const std::optional<std::string> problem = MovieHeaderProblem(*bytes)) {
        GiveUp("it is not a whole movie: " + *problem);
    } else if (!movie->LoadMovieFromBytes(bytes->data(), bytes->size())) {
        GiveUp("the player took no bytes");
    } else {
        watchdog.start(kPlayerStartLimitMs);
    }
    qApp->installEventFilter(this);
}

CFlashDialog::~CFlashDialog() {
    qApp->removeEventFilter(this);
}

void CFlashDialog::GiveUp(const std::string& why) {
    if (std::exchange(givenUp, true)) {
        return;
    }
    ostlib::Log(ostlib::LogLevel::kError,
                "opening movie: {} is not shown, {}; the launcher window opens", kMovieEntry,
                why.c_str());
    watchdog.stop();
    shapeTimer.stop();
    movie->Stop();
    launcherWindowRequested = true;
    // After the window's loop has started: the window may still be on its way to the screen.
    QMetaObject::invokeMethod(
        this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
}

void CFlashDialog::UpdateShape() {
    if (!movie->IsFrameDrawn() || givenUp) {
        return;
    }
    if (isMinimized()) {
        shapeTimer.start(kShapeIdlePeriodMs);
        return;
    }
    QWidget* view = movie->View();
    const QImage frame = view->grab().toImage();
    QRegion region = KeyedOutRegion(frame, kKeyColor);
    if (frame.size() != view->size() && !frame.isNull()) {
        // A scaled screen: the frame has device pixels.
        region = QTransform::fromScale(static_cast<qreal>(view->width()) / frame.width(),
                                       static_cast<qreal>(view->height()) / frame.height())
                     .map(region);
    }
    region.translate(view->mapTo(this, QPoint(0, 0)));
    // Each look costs a copy of the frame: a shape that stays looked at less often.
    const bool changed = region != shown;
    shapeTimer.start(changed ? kShapePeriodMs
                             : std::min(shapeTimer.interval() * 2, kShapeIdlePeriodMs));
    if (!changed) {
        return;
    }
    shown = region;
    setMask(shown.isEmpty() ? kNoPixel : shown);
}

void CFlashDialog::OnFlashCall(const std::string& request) {
    const std::vector<LinkEntry>& links = app.GetConfig().links;
    const FrontEndCommand command = ReadFrontEndCommand(request, links.size());
    switch (command.kind) {
        case FrontEndCommand::Kind::kOpenLink:
            OpenWebLink(FromUtf8(links[static_cast<size_t>(command.link) - 1].url));
            break;
        case FrontEndCommand::Kind::kQuit:
            done(QDialog::Accepted);
            break;
        case FrontEndCommand::Kind::kMinimize:
            showMinimized();
            break;
        case FrontEndCommand::Kind::kEnd:
            movie->Stop();
            launcherWindowRequested = true;
            done(QDialog::Accepted);
            break;
        case FrontEndCommand::Kind::kNone:
            break;
    }
}

void CFlashDialog::OnFSCommand(const std::string& command, const std::string&) {
    if (command == "quit") {
        done(QDialog::Rejected);
    }
}

bool CFlashDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: objects being made or destroyed get other events.
    const QEvent::Type type = event->type();
    const bool button = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                        type == QEvent::MouseButtonDblClick;
    if ((!button && type != QEvent::MouseMove) || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    if (!button) {
        // While the left button is held the movie sees no pointer movement.
        return dragging;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
        // The movie never sees the right button go down.
        return type != QEvent::MouseButtonRelease;
    }
    if (mouse->button() == Qt::LeftButton) {
        dragging = type != QEvent::MouseButtonRelease;
    }
    return false;
}

}  // namespace launcher::ui
