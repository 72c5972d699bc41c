/*
 * Builds and runs the update window: a skin picture from the asset archive, a progress bar and a
 * close button cut from a style sheet, and a painted status line, all driven by an UpdateFlow. The
 * base class asks for the controls through MakeControlsDialog and then calls OnInitLayered. Only
 * when every control was made does OnInitLayered schedule StartFlow, which installs the change
 * callback and starts the timer. Each flow change passes through OnFlowChanged, which moves the
 * bar, repaints and ends the dialog on a final state. The complete flag, set once during set-up,
 * decides the frame, the mouse handling and the close handling.
 */
#include "ui/update/UpdateDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "app/LauncherApp.h"
#include "app/UpdateFlow.h"
#include "ui/controls/CProgressCtrlST.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/SkinImages.h"
#include "ui/model/SkinWindows.h"

namespace launcher::ui {
namespace {

using namespace update_window;

constexpr QSize kFallbackSize{kFallbackWidth, kFallbackHeight};

// Yields a null image when there is no archive or the entry cannot be read. The colour key is
// applied only to a picture that loaded. A null result makes the constructor fall back to a fixed
// size and makes MakeControlsDialog leave the controls out.
QImage LoadPicture(LauncherApp& app) {
    AssetArchive* archive = app.GetArchive();
    if (archive == nullptr) {
        return {};
    }
    const QImage picture = LoadEntryImage(*archive, kPictureEntry);
    return picture.isNull() ? picture : WithColorKey(picture, UpdateDlg::kColorKey);
}

// An out-of-range record index gives a default entry instead of failing, so a short picture list
// places a control from the default entry's coordinates.
SpriteEntry Sprite(const LauncherConfig& config, size_t index) {
    return index < config.gamePics.size() ? config.gamePics[index] : SpriteEntry{};
}

}  // namespace

UpdateDlg::UpdateDlg(LauncherApp& app, UpdateFlow& flow)
    : CTranslucentDialog(LoadPicture(app), nullptr), app(app), flow(flow) {
    setObjectName("updateWindow");
    const LauncherConfig& config = app.GetConfig();
    setWindowTitle(FromUtf8(config.title + " V" + config.version));
    statusFont = QApplication::font();
    statusFont.setBold(true);
    if (Picture().isNull()) {
        setFixedSize(kFallbackSize);
    }
    // The timer only drives the flow. StartFlow starts it, and only when the flow has its window
    // open.
    timer.setInterval(UpdateFlow::kTimerPeriodMs);
    connect(&timer, &QTimer::timeout, this, [this] { this->flow.OnTimer(); });
}

// The callback is cleared only when StartFlow installed it, so that the flow no longer calls
// OnFlowChanged on a window being destroyed.
UpdateDlg::~UpdateDlg() {
    timer.stop();
    if (started) {
        flow.SetChangeCallback({});
    }
}

CStandardDialog* UpdateDlg::MakeControlsDialog() {
    auto* panel = new CStandardDialog(QColor(Qt::white), this);
    // The && short-circuits: without the skin picture no control is made and complete stays false,
    // which later selects the framed fallback window and keeps the flow from starting.
    complete = !Picture().isNull() && MakeControls(panel);
    return panel;
}

bool UpdateDlg::MakeControls(QWidget* panel) {
    AssetArchive* skin = app.GetArchive();
    if (skin == nullptr) {
        return false;
    }
    AssetArchive& archive = *skin;
    const LauncherConfig& config = app.GetConfig();
    const QImage style = LoadEntryImage(archive, kStyleEntry);
    if (style.isNull()) {
        return false;
    }
    const SpriteEntry bar = Sprite(config, kBarRecord);
    const SpriteEntry tile = Sprite(config, kTileRecord);
    progressBar = new CProgressCtrlST(panel);
    progressBar->setObjectName("progress");
    // QRect's bottom-right corner is inclusive, so the record's width and height act as the
    // exclusive right and bottom edges: x 10 with width 210 gives a bar covering pixels 10 to 209.
    progressBar->setGeometry(QRect(QPoint(bar.x, bar.y), QPoint(bar.width - 1, bar.height - 1)));
    progressBar->SetBarBitmap(CopyBitmapRegion(style, tile.x, tile.y, tile.width, tile.height));
    progressBar->SetPercentColor(FromColorRef(kPercentColor));
    progressBar->ShowPercent(true);
    progressBar->SetBackgroundColor(FromColorRef(kBarBackground));
    progressBar->SetRange(0, UpdateFlow::kProgressRange);
    progressBar->SetStep(UpdateFlow::kProgressStep);
    progressBar->SetPos(0);
    progressBar->show();

    const SpriteEntry close = Sprite(config, kCloseRecord);
    // The close record's count names the button's two pictures: a count of 7 reads config/7_n.png
    // for the normal state and config/7_d.png for the pressed one. Either one missing ends the
    // set-up with the bar already made.
    const std::string number = std::to_string(close.count);
    const QImage normal = LoadEntryImage(archive, "config/" + number + "_n.png");
    if (normal.isNull()) {
        return false;
    }
    const QImage down = LoadEntryImage(archive, "config/" + number + "_d.png");
    if (down.isNull()) {
        return false;
    }
    closeButton = new CxSkinButton(panel);
    closeButton->setObjectName("close");
    closeButton->setGeometry(QRect(QPoint(close.x, close.y), normal.size()));
    closeButton->ApplyPictures(normal, down);
    closeButton->setFocusPolicy(Qt::NoFocus);
    // The click only goes to the flow; the skinned window itself ends through OnFlowChanged when
    // the flow reports a final state.
    connect(closeButton, &CxSkinButton::clicked, this, [this] { this->flow.CloseAndRestart(); });
    closeButton->show();
    return true;
}

void UpdateDlg::OnInitLayered() {
    if (!complete) {
        // An ordinary window that can be closed, since the close button is missing.
        setWindowFlags(Qt::Window);
        setAttribute(Qt::WA_TranslucentBackground, false);
        setAttribute(Qt::WA_NoSystemBackground, false);
        clearMask();
        return;
    }
    // The flow starts once the window is on screen, so that its messages have an owner.
    QTimer::singleShot(0, this, &UpdateDlg::StartFlow);
}

void UpdateDlg::StartFlow() {
    // Guarded so that the callback is installed and the flow started at most once.
    if (started) {
        return;
    }
    started = true;
    flow.SetChangeCallback([this] { OnFlowChanged(); });
    flow.Start();
    if (flow.IsWindowOpen()) {
        timer.start();
    }
    // Called once directly so that the bar and the status reflect the state that Start left, even
    // if Start raised no change.
    OnFlowChanged();
}

void UpdateDlg::OnFlowChanged() {
    if (progressBar != nullptr) {
        progressBar->SetPos(flow.Progress());
    }
    update();
    // Finished ends the dialog with OK and closed ends it with Cancel. Stopped only halts the
    // timer and leaves the window up with its last status.
    switch (flow.GetState()) {
        case UpdateFlow::State::kFinished:
            timer.stop();
            accept();
            break;
        case UpdateFlow::State::kClosed:
            timer.stop();
            reject();
            break;
        case UpdateFlow::State::kStopped:
            timer.stop();
            break;
        case UpdateFlow::State::kNotStarted:
        case UpdateFlow::State::kRunning:
            break;
    }
}

QString UpdateDlg::StatusText() const {
    if (!started) {
        const LauncherConfig& config = app.GetConfig();
        // Before the flow starts, the first configured tip stands in as the status.
        return FromUtf8(config.tipmsg[0]);
    }
    return FromUtf8(flow.StatusText());
}

void UpdateDlg::paintEvent(QPaintEvent* event) {
    CTranslucentDialog::paintEvent(event);
    QPainter painter(this);
    painter.setFont(statusFont);
    painter.setPen(FromColorRef(kStatusColor));
    // One line between the margins: a running download's figures at its right end, the status
    // before them, cut with an ellipsis where it would not fit.
    const QFontMetrics metrics(statusFont);
    // Worked case: a 400-pixel-wide window with the status at x 20 gives a 360-pixel line. A
    // download text 80 pixels wide is drawn at the right end, leaving 360 - 80 - kStatusGap pixels
    // for the status before eliding. A very narrow window clamps the width at zero.
    QRect line(kStatusPosition,
               QSize(std::max(0, width() - 2 * kStatusPosition.x()), metrics.height()));
    const QString download = started ? FromUtf8(flow.DownloadText()) : QString();
    if (!download.isEmpty()) {
        painter.drawText(line, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, download);
        line.setRight(line.right() - metrics.horizontalAdvance(download) - kStatusGap);
    }
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(StatusText(), Qt::ElideRight, line.width()));
}

void UpdateDlg::mousePressEvent(QMouseEvent* event) {
    // The right button does nothing here.
    if (event->button() == Qt::LeftButton && complete) {
        CTranslucentDialog::mousePressEvent(event);
    }
    event->accept();
}

void UpdateDlg::closeEvent(QCloseEvent* event) {
    // The framed fallback window closes as cancelled; the skinned one only through its button.
    if (!complete) {
        event->accept();
        reject();
        return;
    }
    event->ignore();
}

}  // namespace launcher::ui
