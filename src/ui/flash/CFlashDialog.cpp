#include "ui/flash/CFlashDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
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
    // White is the colour key: where the movie leaves its white background, the desktop shows
    // through. Without a compositing manager nothing can be see-through, and white shows.
    if (DisplayBlendsTranslucency()) {
        setAttribute(Qt::WA_TranslucentBackground);
        movie->SetBackgroundColor(Qt::transparent);
        movie->View()->page()->setBackgroundColor(Qt::transparent);
    } else {
        movie->SetBackgroundColor(Qt::white);
    }
    connect(movie, &CShockwaveFlash::FlashCall, this, &CFlashDialog::OnFlashCall);
    connect(movie, &CShockwaveFlash::FSCommand, this, &CFlashDialog::OnFSCommand);

    AssetArchive* archive = app.GetArchive();
    const std::optional<AssetArchive::Bytes> bytes =
        archive != nullptr ? archive->ReadEntry(kMovieEntry) : std::nullopt;
    if (!bytes || !movie->LoadMovieFromBytes(bytes->data(), bytes->size())) {
        ostlib::Log(ostlib::LogLevel::kError, "front end: no movie {}", kMovieEntry);
    }
    qApp->installEventFilter(this);
}

CFlashDialog::~CFlashDialog() {
    qApp->removeEventFilter(this);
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
