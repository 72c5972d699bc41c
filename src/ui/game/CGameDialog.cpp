/*
 * Runs the game's borderless window. SetUp cuts the frame edges and button pictures from the
 * skin's sprite sheet, embeds the movie player and forwards the movie's calls to the script
 * bridge, which calls back through the GameWindowActions overrides. The fullScreen, maximized and
 * minimized flags hold the window state, and Mode() folds them for GameWindowLayout, which places
 * the buttons, the movie and the frame edges on each LayoutChildren call. An application-wide
 * event filter takes function keys, right clicks and caption double clicks in this window before
 * the movie sees them. Frame resizing and caption dragging are tracked by hand when the window
 * system will not do them.
 */
#include "ui/game/CGameDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWindow>

#include "app/Autorun.h"
#include "app/CacheRepair.h"
#include "app/DesktopIntegration.h"
#include "app/InvokeXml.h"
#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "platform/Clock.h"
#include "platform/GlobalHotKey.h"
#include "support/Log.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/controls/SkinImages.h"
#include "ui/player/CShockwaveFlash.h"

namespace launcher::ui {
namespace {

using game_window::kLogoEntry;
using game_window::kStyleEntry;

QRect ToQRect(const LayoutRect& rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

LayoutRect ToLayoutRect(const QRect& rect) {
    return LayoutRect{rect.x(), rect.y(), rect.width(), rect.height()};
}

// The sprite of a 1-based number, when there is one.
const SpriteEntry* Sprite(const LauncherConfig& config, int number) {
    // Example: number 3 reads gamePics[2], while 0, a negative number or one past the list's size
    // gives null rather than reading out of range.
    if (number < 1 || static_cast<size_t>(number) > config.gamePics.size()) {
        return nullptr;
    }
    return &config.gamePics[static_cast<size_t>(number) - 1];
}

Qt::Edges ResizeEdges(FrameArea area) {
    switch (area) {
        case FrameArea::kLeft:
            return Qt::LeftEdge;
        case FrameArea::kRight:
            return Qt::RightEdge;
        case FrameArea::kBottom:
            return Qt::BottomEdge;
        case FrameArea::kTopLeft:
            return Qt::TopEdge | Qt::LeftEdge;
        case FrameArea::kTopRight:
            return Qt::TopEdge | Qt::RightEdge;
        case FrameArea::kBottomLeft:
            return Qt::BottomEdge | Qt::LeftEdge;
        case FrameArea::kBottomRight:
            return Qt::BottomEdge | Qt::RightEdge;
        case FrameArea::kClient:
            break;
    }
    // kClient, the window's inside, maps to no edges at all.
    return {};
}

Qt::CursorShape ResizeCursor(FrameArea area) {
    switch (area) {
        case FrameArea::kLeft:
        case FrameArea::kRight:
            return Qt::SizeHorCursor;
        case FrameArea::kBottom:
            return Qt::SizeVerCursor;
        case FrameArea::kTopLeft:
        case FrameArea::kBottomRight:
            return Qt::SizeFDiagCursor;
        case FrameArea::kTopRight:
        case FrameArea::kBottomLeft:
            return Qt::SizeBDiagCursor;
        case FrameArea::kClient:
            break;
    }
    return Qt::ArrowCursor;
}

EdgeSizes SizesOf(const std::vector<QImage>& edges) {
    EdgeSizes sizes;
    // Only as many slots as both the picture list and the size arrays hold are filled, so a
    // shorter or longer edge list never writes past the arrays, and unfilled slots keep their
    // defaults.
    for (size_t i = 0; i < edges.size() && i < sizes.width.size(); ++i) {
        sizes.width[i] = edges[i].width();
        sizes.height[i] = edges[i].height();
    }
    return sizes;
}

}  // namespace

CGameDialog::CGameDialog(LauncherApp& app, int resourcePort,
                         std::unique_ptr<CShockwaveFlash> player)
    : CLauncherDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
      app(app),
      resourcePort(resourcePort),
      layout(EdgeSizes{}) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    flashTimer.setInterval(kFlashPeriodMs);
    // While the timer runs, each tick asks the window system to alert for 500 ms, so the taskbar
    // entry flashes about once a second.
    connect(&flashTimer, &QTimer::timeout, this, [this] { QApplication::alert(this, 500); });
    // The filter watches every widget in the application, and eventFilter narrows it to this
    // window; the destructor must remove it, or events would reach a destroyed object.
    qApp->installEventFilter(this);
    SetUp(std::move(player));
}

CGameDialog::~CGameDialog() {
    qApp->removeEventFilter(this);
    // No answer of the bridge may reach the window from here on.
    bridge.reset();
}

void CGameDialog::SetUp(std::unique_ptr<CShockwaveFlash> player) {
    const LauncherConfig& config = app.GetConfig();
    titleFont = QApplication::font();
    titleFont.setBold(true);
    const QRect work = WorkArea();
    setGeometry(work);
    // The configured minimum is clamped to the work area: a minGameWidth of 1000 on an
    // 800-pixel-wide work area gives 800, so the window can still fit on screen.
    minimumSize = QSize(std::min(config.minGameWidth, work.width()),
                        std::min(config.minGameHeight, work.height()));
    // Where the window system resizes the window, it stops at the same size.
    setMinimumSize(minimumSize);
    setWindowTitle(FromUtf8(config.title + " V" + config.version));
    bridge =
        std::make_unique<ScriptBridge>(*this, ScriptBridgeSettings{config.from, config.ipEchoUrl});

    AssetArchive* archive = app.GetArchive();
    const QImage sheet = archive != nullptr ? LoadEntryImage(*archive, kStyleEntry) : QImage();
    // A null archive also leaves the sheet null, so the archive is non-null beyond this point.
    // Returning here leaves movie null and initialized false, so resize and move events skip
    // layout and page calls are dropped.
    if (sheet.isNull()) {
        ostlib::Log(ostlib::LogLevel::kError, "game window: no sprite sheet {}", kStyleEntry);
        return;
    }
    // Each configured edge number gets a slot, even one whose sprite is missing (a null image), so
    // slot i always lines up with edge rectangle i; paintEvent skips the null ones.
    for (int number : config.edgeImage) {
        const SpriteEntry* sprite = Sprite(config, number);
        edges.push_back(sprite != nullptr ? CopyBitmapRegion(sheet, sprite->x, sprite->y,
                                                             sprite->width, sprite->height)
                                          : QImage());
    }
    layout = GameWindowLayout(SizesOf(edges));

    // A supplied player is released from its unique_ptr and, like a new one, becomes a Qt child of
    // this window, which then deletes it.
    movie = player ? player.release() : new CShockwaveFlash(this);
    movie->setParent(this);
    movie->show();
    movie->setObjectName("movie");
    movie->SetBackgroundColor(QColor::fromRgb(kMovieBackground));
    movie->SetSocketProxyPort(resourcePort);
    movie->setGeometry(ToQRect(layout.MovieRect(work.width(), work.height(), Mode())));
    connect(movie, &CShockwaveFlash::FlashCall, this, [this](const std::string& request) {
        ostlib::Log(ostlib::LogLevel::kInfo, "game movie: {}", request.c_str());
        bridge->OnPageCall(request);
    });
    const std::filesystem::path movieFile = app.GetResourceDirectory() / config.swf;
    // An unreadable movie is only logged: the window still opens with its frame and buttons.
    if (!movie->LoadMovieFromFile(movieFile)) {
        ostlib::Log(ostlib::LogLevel::kError, "game window: the movie {} cannot be read",
                    movieFile.wstring().c_str());
    }

    MakeButtons(sheet);

    // The logo is decoration: without it the window lacks only the logo.
    const QImage logoPicture = LoadEntryImage(*archive, kLogoEntry);
    if (logoPicture.isNull()) {
        ostlib::Log(ostlib::LogLevel::kError, "game window: no logo {}", kLogoEntry);
    } else {
        logo = new QLabel(this);
        logo->setObjectName("logo");
        logo->setPixmap(QPixmap::fromImage(logoPicture));
        logo->setGeometry(config.logx, config.logy, logoPicture.width(), logoPicture.height());
        logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    titleText = FromUtf8(config.title);
    titleColor = FromColorRef(static_cast<uint32_t>(config.titleColor));
    titlePosition = QPoint(config.titlex, config.titley);

    autorunEnabled = ReadAutorunState();
    WatchBossKey();

    // Set before Maximize so that the resize and move events it causes already lay out the
    // children.
    initialized = true;
    Maximize();
    LayoutChildren();
    // The movie's init call goes out only after the movie has its final geometry.
    movie->CallFunction(BuildInitGameParams(app.GetFlashVars()));
}

void CGameDialog::MakeButtons(const QImage& sheet) {
    const LauncherConfig& config = app.GetConfig();
    for (size_t index = 0; index < config.gameButtons.size(); ++index) {
        const GameButtonEntry& entry = config.gameButtons[index];
        const SpriteEntry* sprite = Sprite(config, entry.image);
        // Entries without a sprite make no button, so a button's place in buttons can differ from
        // its config index; SetEntryIndex and the object name keep the config index.
        if (sprite == nullptr) {
            continue;
        }
        auto* button = new CxSkinButton(this);
        button->setObjectName(QStringLiteral("gamebutton%1").arg(index + 1));
        button->setText(FromUtf8(entry.title));
        // ButtonStateRects splits the sprite into three state rectangles, spaced by the sprite's
        // interval, which become the button's three pictures.
        const std::array<LayoutRect, 3> states = ButtonStateRects(
            LayoutRect{sprite->x, sprite->y, sprite->width, sprite->height}, sprite->interval);
        auto cut = [&](const LayoutRect& rect) {
            return CopyBitmapRegion(sheet, rect.x, rect.y, rect.width, rect.height);
        };
        button->ApplyPictures(cut(states[0]), cut(states[1]), cut(states[2]));
        button->SetButtonType(entry.type);
        button->SetEntryIndex(static_cast<int>(index));
        if (entry.type == kLinkButton || entry.type == kPageLinkButtonType) {
            button->SetLinkUrl(entry.url);
        }
        if (!entry.tips.empty()) {
            button->SetTipText(FromUtf8(entry.tips));
        }
        button->SetCaptionColor(FromColorRef(static_cast<uint32_t>(entry.color)));
        // A hidden link button stays hidden and blinking until the page reveals it through
        // ShowButton.
        const bool hidden = entry.type == kHiddenLinkButtonType;
        if (hidden) {
            button->hide();
            button->SetBlink(true);
        }
        connect(button, &CxSkinButton::clicked, this, [this, button] { OnButtonClicked(*button); });
        // buttons, unrevealed and buttonSprites grow together here and are only read by the same
        // index, so each must keep one slot per created button.
        buttons.emplace_back(button);
        unrevealed.push_back(hidden);
        buttonSprites.emplace_back(entry.x, entry.y, sprite->width, sprite->height);
    }
}

void CGameDialog::OnButtonClicked(CxSkinButton& button) {
    switch (button.ButtonType()) {
        case kCloseButton:
            ConfirmClose();
            break;
        case kMaximizeButton:
            Maximize();
            break;
        case kMinimizeButton:
            Minimize();
            break;
        case kTrayButton:
            // Without a notification area the window would vanish beyond reach: it minimises.
            if (NotificationIcon::Available()) {
                HideToTray();
            } else {
                Minimize();
            }
            break;
        case kRestoreButton:
            Restore();
            break;
        case kSettingsButton:
            ShowSettingsMenu();
            break;
        // Link buttons and any other types take no action in this switch.
        default:
            break;
    }
}

WindowMode CGameDialog::Mode() const {
    // Full screen takes precedence, while maximized keeps its value, so ExitFullScreen can return
    // to the mode the window was in before.
    if (fullScreen) {
        return WindowMode::kFullScreen;
    }
    return maximized ? WindowMode::kMaximized : WindowMode::kRestored;
}

QRect CGameDialog::WorkArea() const {
    return screen()->availableGeometry();
}

QString CGameDialog::QuestionCaption() const {
    return FromUtf8(ShortcutName(app.GetConfig(), app.GetLauncherPath()));
}

void CGameDialog::LayoutChildren() {
    const int width = this->width();
    const int height = this->height();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]) {
            const QRect& sprite = buttonSprites[i];
            buttons[i]->setGeometry(ToQRect(layout.ButtonRect(
                width, sprite.x(), sprite.y(), sprite.width(), sprite.height(), Mode())));
            // Raising each button keeps it above the movie; the logo is raised last so it ends up
            // above everything.
            buttons[i]->raise();
        }
    }
    if (movie != nullptr) {
        movie->setGeometry(ToQRect(layout.MovieRect(width, height, Mode())));
    }
    if (logo != nullptr) {
        logo->raise();
    }
    // Repaints the frame and title, which paintEvent draws from the current size and mode.
    update();
}

CxSkinButton* CGameDialog::FindButtonByType(int type) const {
    for (const QPointer<CxSkinButton>& button : buttons) {
        // QPointer entries whose button is gone read as null and are skipped; only the first
        // button of a type is returned.
        if (button && button->ButtonType() == type) {
            return button;
        }
    }
    return nullptr;
}

void CGameDialog::Maximize() {
    // The restored geometry is saved only once Restore has set a first one, and only while the
    // window really is restored, so a maximised or full-screen size is never saved as the restored
    // size.
    if (restoreRectKnown && !maximized && !fullScreen) {
        restoreRect = geometry();
    }
    maximized = true;
    if (CxSkinButton* restore = FindButtonByType(kRestoreButton)) {
        restore->show();
    }
    if (CxSkinButton* maximize = FindButtonByType(kMaximizeButton)) {
        maximize->hide();
    }
    // In full screen only the flag changes; ExitFullScreen reapplies the work-area geometry later.
    if (!fullScreen) {
        setGeometry(WorkArea());
    }
    LayoutChildren();
}

void CGameDialog::Restore() {
    maximized = false;
    // The first restore has no saved geometry, so it gets one from the work area and the
    // configured minimum size.
    if (!restoreRectKnown) {
        const LauncherConfig& config = app.GetConfig();
        const QRect work = WorkArea();
        restoreRect = ToQRect(FirstRestoreRect(work.width(), work.height(), config.minGameWidth,
                                               config.minGameHeight));
        restoreRectKnown = true;
    }
    if (CxSkinButton* restore = FindButtonByType(kRestoreButton)) {
        restore->hide();
    }
    if (CxSkinButton* maximize = FindButtonByType(kMaximizeButton)) {
        maximize->show();
    }
    if (!fullScreen) {
        setGeometry(restoreRect);
    }
    LayoutChildren();
}

void CGameDialog::EnterFullScreen() {
    if (fullScreen) {
        return;
    }
    // beforeFullScreen gives ExitFullScreen the geometry to come back to; restoreRect is updated
    // only when restored, since a maximised geometry must not become the restored one.
    beforeFullScreen = geometry();
    if (!maximized) {
        restoreRect = geometry();
    }
    for (const QPointer<CxSkinButton>& button : buttons) {
        if (button) {
            button->hide();
        }
    }
    if (logo != nullptr) {
        logo->hide();
    }
    fullScreen = true;
    // The whole screen, not the work area, so the movie also covers the taskbar region.
    setGeometry(screen()->geometry());
    showFullScreen();
    LayoutChildren();
}

void CGameDialog::ExitFullScreen() {
    if (!fullScreen) {
        return;
    }
    // Every button comes back but a pill the game has not revealed yet.
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] && !unrevealed[i]) {
            buttons[i]->show();
        }
    }
    if (logo != nullptr) {
        logo->show();
    }
    fullScreen = false;
    // showNormal leaves the full-screen state first; Maximize or Restore then reapplies the
    // geometry of the kept mode. Maximize will not overwrite restoreRect here, because maximized
    // is already true.
    showNormal();
    setGeometry(beforeFullScreen);
    if (maximized) {
        Maximize();
    } else {
        Restore();
    }
}

void CGameDialog::ToggleFullScreen() {
    if (fullScreen) {
        ExitFullScreen();
    } else {
        EnterFullScreen();
    }
}

void CGameDialog::Minimize() {
    minimized = true;
    showMinimized();
}

void CGameDialog::ConfirmClose() {
    // Once the window is closing, further close requests (from closeEvent, accept or reject) are
    // ignored.
    if (closing) {
        return;
    }
    // When the page handles keys, it gets the request and decides; no question is asked here.
    if (pageHandlesKeys) {
        SendPageEvent(BuildCloseRequestEvent());
        return;
    }
    if (MessageBoxes::AskOkCancel(this, FromUtf8(app.GetConfig().closeMsg), QuestionCaption())) {
        // The movie is stopped and the launcher restarted before the dialog finishes, in that
        // order.
        if (movie != nullptr && movie->IsPlaying()) {
            movie->Stop();
        }
        RelaunchLauncher();
        CloseGameWindow();
    }
}

void CGameDialog::CloseGameWindow() {
    // Set before done so that closeEvent accepts instead of asking again.
    closing = true;
    done(QDialog::Accepted);
}

void CGameDialog::RelaunchLauncher() {
    app.StartLauncherAgain();
}

void CGameDialog::SetButtonLinkUrl(int buttonType, const std::string& url) {
    if (CxSkinButton* button = FindButtonByType(buttonType)) {
        button->SetLinkUrl(url);
    }
}

void CGameDialog::ShowButton(int buttonType) {
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] && buttons[i]->ButtonType() == buttonType) {
            // Cleared even in full screen, so ExitFullScreen brings the button back.
            unrevealed[i] = false;
            // In full screen no button shows; this one does when the window leaves it.
            if (!fullScreen) {
                buttons[i]->show();
                buttons[i]->raise();
            }
            return;
        }
    }
}

void CGameDialog::SetTitleText(const std::string& text) {
    titleText = FromUtf8(text);
    LayoutChildren();
}

void CGameDialog::StartTaskbarFlashing() {
    flashTimer.start();
}

void CGameDialog::StopTaskbarFlashing() {
    flashTimer.stop();
}

void CGameDialog::PostPageCall(std::string call) {
    // Queued: the call reaches the movie from the event loop later, not from inside the caller's
    // stack.
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)] { SendPageEvent(call); }, Qt::QueuedConnection);
}

void CGameDialog::SendPageEvent(const std::string& call) {
    if (movie != nullptr) {
        movie->CallFunction(call);
    }
}

void CGameDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // In full screen the movie covers the window, so no frame or title is drawn.
    if (fullScreen) {
        return;
    }
    const std::array<LayoutRect, 8> rects = layout.EdgeRects(width(), height(), Mode());
    for (size_t i = 0; i < edges.size() && i < rects.size(); ++i) {
        if (!edges[i].isNull() && rects[i].width > 0 && rects[i].height > 0) {
            painter.drawImage(ToQRect(rects[i]), edges[i]);
        }
    }
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    // The title's box runs from titlePosition to the window's size, and TextDontClip lets the text
    // extend beyond it.
    painter.drawText(QRect(titlePosition, QSize(width(), height())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, titleText);
}

void CGameDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (initialized) {
        LayoutChildren();
    }
}

void CGameDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (initialized) {
        LayoutChildren();
    }
}

void CGameDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    // Hit testing works in global coordinates against the window's geometry.
    const FrameArea area = layout.HitTest(ToLayoutRect(geometry()), global.x(), global.y(), Mode());
    if (area != FrameArea::kClient) {
        // When the window system takes the resize, nothing is tracked here; otherwise the frame
        // area, starting geometry and absolute press point are kept for mouseMoveEvent.
        if (windowHandle() == nullptr || !windowHandle()->startSystemResize(ResizeEdges(area))) {
            resizing = area;
            resizeStart = geometry();
            pressPoint = global;
        }
        return;
    }
    // Caption dragging applies only to a restored window, within the caption band, with no
    // modifier keys held.
    if (Mode() == WindowMode::kRestored && event->position().y() < layout.Edges().CaptionHeight() &&
        event->modifiers() == Qt::NoModifier) {
        if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
            dragging = true;
            // For dragging, pressPoint is the offset inside the window: a window at (100,50)
            // pressed at (130,60) keeps (30,10), and moving to (200,80) puts the window at
            // (170,70).
            pressPoint = global - pos();
        }
    }
}

void CGameDialog::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (resizing != FrameArea::kClient) {
        const QPoint delta = global - pressPoint;
        setGeometry(
            ToQRect(DraggedFrameRect(ToLayoutRect(resizeStart), resizing, delta.x(), delta.y(),
                                     minimumSize.width(), minimumSize.height())));
        return;
    }
    if (dragging) {
        move(global - pressPoint);
        return;
    }
    // With no drag under way, the cursor shows which frame area is under the mouse.
    setCursor(
        ResizeCursor(layout.HitTest(ToLayoutRect(geometry()), global.x(), global.y(), Mode())));
}

void CGameDialog::mouseReleaseEvent(QMouseEvent*) {
    resizing = FrameArea::kClient;
    dragging = false;
}

void CGameDialog::closeEvent(QCloseEvent* event) {
    if (closing) {
        event->accept();
        return;
    }
    // The window system's close button or keys: the same question as the close button.
    event->ignore();
    ConfirmClose();
}

void CGameDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Only a change out of a minimized state that Minimize recorded clears the flags; the flashing
    // stops because the user has come back.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && minimized) {
        // Restored from the taskbar.
        minimized = false;
        hiddenInTray = false;
        StopTaskbarFlashing();
    }
}

bool CGameDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    // Only key and mouse-button events for a widget whose top-level window is this one (including
    // the movie) are handled; the rest go on as usual.
    if ((!key && !mouse) || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    return key ? FilterKey(*static_cast<QKeyEvent*>(event))
               : FilterMouse(*static_cast<QMouseEvent*>(event));
}

bool CGameDialog::FilterKey(QKeyEvent& event) {
    if (event.type() == QEvent::KeyRelease) {
        // An auto-repeated release is not a real key release, so only a real one resets the
        // debounce.
        if (!event.isAutoRepeat()) {
            functionKeys.Release();
        }
        return false;
    }
    const int key = event.key();
    if (key < Qt::Key_F1 || key > Qt::Key_F12) {
        return false;
    }
    if (key == Qt::Key_F8) {
        if (!event.isAutoRepeat()) {
            // F8 is taken even when auto-repeating, so holding it toggles once and the page never
            // receives F8.
            ToggleFullScreen();
        }
        return true;
    }
    // Other function keys go to the page only once it handles keys and the debounce accepts the
    // press; otherwise the movie receives them.
    if (!pageHandlesKeys || !functionKeys.Press(platform::MillisecondCounter())) {
        return false;
    }
    // The page gets a zero-based key index: F1 is 0, F12 is 11.
    SendPageEvent(BuildFunctionKeyEvent(key - Qt::Key_F1));
    return true;
}

bool CGameDialog::FilterMouse(QMouseEvent& event) {
    const QPoint global = event.globalPosition().toPoint();
    if (event.button() == Qt::RightButton) {
        // The movie never sees right clicks, so its own menu never opens: the page hears of
        // them instead.
        if (event.type() != QEvent::MouseButtonDblClick) {
            const std::optional<std::string> call = BuildRightButtonEvent(
                event.type() == QEvent::MouseButtonPress, global.x(), global.y());
            if (call) {
                SendPageEvent(*call);
            }
        }
        // Every right-button event is swallowed, and a double click is dropped without any page
        // event.
        return true;
    }
    // A left double click in the caption band switches between maximised and restored, but not in
    // full screen.
    if (event.type() == QEvent::MouseButtonDblClick && event.button() == Qt::LeftButton &&
        !fullScreen && layout.InCaptionBand(global.y(), geometry().top())) {
        if (maximized) {
            Restore();
        } else {
            Maximize();
        }
        return true;
    }
    return false;
}

}  // namespace launcher::ui
