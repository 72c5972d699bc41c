/*
 * Implements the picture-drawn borderless window. Its size is fixed to the picture, and the first
 * setVisible(true) runs Initialize once: it makes and shows the companion over the whole window,
 * cuts the window to the picture's opaque pixels where translucency is not blended, lets the
 * subclass set up and centres the window. A left-button press either hands the move to the window
 * system or starts a manual drag. done and the destructor both pass through CloseCompanion, whose
 * flag lets OnOwnerClosing reach the companion once.
 */
#include "ui/controls/CTranslucentDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "platform/Compositing.h"
#include "ui/controls/CStandardDialog.h"
#include "ui/controls/SkinImages.h"

namespace launcher::ui {

bool DisplayBlendsTranslucency() {
    // Only the xcb platform is checked; every other platform is taken to blend.
    if (QGuiApplication::platformName() == "xcb") {
        return platform::X11CompositingManagerRunning();
    }
    return true;
}

CTranslucentDialog::CTranslucentDialog(QImage image, QWidget* parent)
    : CLauncherDialog(parent, Qt::Window | Qt::FramelessWindowHint), picture(std::move(image)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // A null picture still gives a 1×1 window rather than a zero size.
    setFixedSize(picture.isNull() ? QSize(1, 1) : picture.size());
}

CTranslucentDialog::~CTranslucentDialog() {
    // When done never ran, the companion is told here; the child widgets are deleted later, by the
    // QObject destructor.
    CloseCompanion();
}

void CTranslucentDialog::CloseCompanion() {
    if (companion != nullptr && !companionClosed) {
        companionClosed = true;
        companion->OnOwnerClosing();
    }
}

void CTranslucentDialog::Initialize() {
    // Set first, so a later setVisible(true) never repeats the set-up.
    initialized = true;
    companion = MakeControlsDialog();
    if (companion != nullptr) {
        companion->setGeometry(rect());
        companion->show();
    }
    if (!picture.isNull() && !DisplayBlendsTranslucency()) {
        setMask(OpaqueRegion(picture));
        shapeCut = true;
    }
    OnInitLayered();
    // max(0, …) pins a window larger than the area to the area's top-left. Example: an area of
    // 1920×1040 at (0,0) and a 600×400 window give (660, 320).
    if (const QScreen* screen =
            this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + std::max(0, (area.width() - width()) / 2),
             area.y() + std::max(0, (area.height() - height()) / 2));
    }
}

void CTranslucentDialog::setVisible(bool visible) {
    if (visible && !initialized) {
        Initialize();
    }
    // A refusal keeps the window hidden, though it is already initialized and has its companion.
    if (visible && !OnShowing()) {
        return;
    }
    QDialog::setVisible(visible);
}

void CTranslucentDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode writes the picture's alpha as it is instead of blending it over old contents, so
    // transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.drawImage(0, 0, picture);
}

void CTranslucentDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // Let the window system move the window where it can; otherwise follow the mouse.
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
        dragging = true;
        dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    event->accept();
}

void CTranslucentDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CTranslucentDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}

void CTranslucentDialog::done(int result) {
    // The companion is told before QDialog ends the window.
    CloseCompanion();
    QDialog::done(result);
}

}  // namespace launcher::ui
