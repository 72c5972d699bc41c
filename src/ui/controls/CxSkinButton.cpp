/*
 * Paints a button from skin pictures. ApplySkin stores up to five pictures and an optional mask,
 * and builds from the mask a region that both clips painting and decides hits. On each paint,
 * CurrentPicture gathers the button's state and which pictures exist, ChooseSkinPicture picks one,
 * and PictureFor maps the choice to the stored image. Frame, focus rectangle and caption are then
 * drawn over it. A timer can make the caption blink, and a set link opens on a left press.
 */
#include "ui/controls/CxSkinButton.h"

#include <qdrawutil.h>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/controls/SkinImages.h"
#include "ui/controls/WebLinks.h"

namespace launcher::ui {

CxSkinButton::CxSkinButton(QWidget* parent, Kind kind)
    : QAbstractButton(parent), captionColor(palette().color(QPalette::ButtonText)) {
    // Every kind but plain toggles; only radio buttons exclude their siblings.
    setCheckable(kind != Kind::kPlain);
    setAutoExclusive(kind == Kind::kRadio);
    // Hover events and mouse tracking let the hovering flag, and so the over picture, follow the
    // pointer.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    blinkTimer.setInterval(kBlinkPeriodMs);
    // Each tick swaps the caption between the saved text and empty, so it shows for one period of
    // kBlinkPeriodMs and hides for the next.
    connect(&blinkTimer, &QTimer::timeout, this, [this] {
        blinkShown = !blinkShown;
        setText(blinkShown ? blinkCaption : QString());
    });
}

// The other fields keep what a default Skin holds, so the disabled, focus and mask pictures and
// the draw mode are replaced by those values.
void CxSkinButton::ApplyPictures(QImage normalImage, QImage downImage, QImage overImage) {
    Skin skin;
    skin.normal = std::move(normalImage);
    skin.down = std::move(downImage);
    skin.over = std::move(overImage);
    ApplySkin(std::move(skin));
}

void CxSkinButton::ApplySkin(Skin skin) {
    normal = std::move(skin.normal);
    down = std::move(skin.down);
    over = std::move(skin.over);
    disabled = std::move(skin.disabled);
    focus = std::move(skin.focus);
    mask = std::move(skin.mask);
    drawMode = ClampDrawMode(skin.drawMode);
    border = skin.border;
    // A negative margin counts as zero, which also turns off the focus rectangle in paintEvent.
    focusMargin = std::max(skin.focusMargin, 0);
    if (!mask.isNull()) {
        // Every pixel that is not the key colour belongs to the button.
        maskRegion = OpaqueRegion(WithColorKey(mask, kMaskKey), 1);
        // Copy mode draws the pictures unscaled from the corner, so the button takes the mask's
        // size to match them.
        if (drawMode == SkinDrawMode::kCopy) {
            resize(mask.size());
        }
        setMask(maskRegion);
    } else {
        // An empty region is read by paintEvent and hitButton as the whole rectangle.
        maskRegion = QRegion();
        clearMask();
    }
    update();
}

void CxSkinButton::SetLinkUrl(const std::string& url) {
    linkUrl = FromUtf8(SkinLinkUrl(url));
}

void CxSkinButton::SetTipText(const QString& text) {
    setToolTip(text);
}

QColor CxSkinButton::SetCaptionColor(QColor color) {
    const QColor previous = captionColor;
    captionColor = color;
    update();
    return previous;
}

void CxSkinButton::SetBlink(bool on) {
    // Repeating the current setting does nothing. Otherwise a second on could save a blank
    // caption, lost forever.
    if (on == blinkTimer.isActive()) {
        return;
    }
    if (on) {
        blinkCaption = text();
        blinkShown = true;
        blinkTimer.start();
    } else {
        blinkTimer.stop();
        setText(blinkCaption);
    }
}

SkinPicture CxSkinButton::CurrentPicture() const {
    SkinButtonState state;
    state.enabled = isEnabled();
    // A checked button shows as pressed even while the mouse is up.
    state.pressed = isDown() || isChecked();
    state.hovering = hovering;
    state.focused = hasFocus();
    SkinPictureSet pictures;
    pictures.normal = !normal.isNull();
    pictures.down = !down.isNull();
    pictures.over = !over.isNull();
    pictures.disabled = !disabled.isNull();
    pictures.focus = !focus.isNull();
    return ChooseSkinPicture(state, pictures);
}

const QImage& CxSkinButton::PictureFor(SkinPicture which) const {
    // kFace, and any value with no picture of its own, maps to this null image, which paintEvent
    // fills with the palette's button colour.
    static const QImage none;
    switch (which) {
        case SkinPicture::kNormal:
            return normal;
        case SkinPicture::kDown:
            return down;
        case SkinPicture::kOver:
            return over;
        case SkinPicture::kDisabled:
            return disabled;
        case SkinPicture::kFocus:
            return focus;
        case SkinPicture::kFace:
            break;
    }
    return none;
}

QSize CxSkinButton::sizeHint() const {
    if (!mask.isNull()) {
        return mask.size();
    }
    // Without a mask or a normal picture, the hint falls back to 75×23.
    return normal.isNull() ? QSize(75, 23) : normal.size();
}

void CxSkinButton::DrawPicture(QPainter& painter, const QImage& image) const {
    switch (drawMode) {
        case SkinDrawMode::kCopy:
            painter.drawImage(0, 0, image);
            break;
        case SkinDrawMode::kStretch:
            painter.drawImage(rect(), image);
            break;
        case SkinDrawMode::kTile:
            painter.drawTiledPixmap(rect(), QPixmap::fromImage(image));
            break;
    }
}

void CxSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!maskRegion.isEmpty()) {
        painter.setClipRegion(maskRegion);
    }
    const SkinPicture which = CurrentPicture();
    const QImage& image = PictureFor(which);
    if (image.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
    } else {
        DrawPicture(painter, image);
    }

    // A disabled button never counts as pressed, so it gets a raised frame and an unshifted
    // caption.
    const bool pressed = isEnabled() && (isDown() || isChecked());
    if (border) {
        qDrawShadePanel(&painter, rect(), palette(), pressed, 1);
    }
    // The focus rectangle is inset by focusMargin on every side and left out while the button is
    // pressed.
    if (isEnabled() && !pressed && hasFocus() && focusMargin > 0) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }

    if (text().isEmpty()) {
        return;
    }
    // Example: a 100-pixel-wide button with margin 3 keeps the caption from x=5 across 90 pixels.
    QRect textRect = rect().adjusted(focusMargin + 2, 0, -(focusMargin + 2), 0);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (!isEnabled()) {
        // Embossed: the highlight one pixel down-right, the grey text over it.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(textRect.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawText(textRect, flags, text());
        return;
    }
    if (pressed) {
        // The pressed caption shifts one pixel down-right, as the frame sinks in.
        textRect.translate(1, 1);
    }
    painter.setPen(captionColor);
    painter.drawText(textRect, flags, text());
}

void CxSkinButton::enterEvent(QEnterEvent* event) {
    hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
    hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    // The link opens on the press, after the base class has handled it, not on release.
    if (event->button() == Qt::LeftButton && !linkUrl.isEmpty()) {
        OpenWebLink(linkUrl);
    }
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
    // Losing focus drops a held-down state, so the button is not left drawn pressed.
    setDown(false);
    QAbstractButton::focusOutEvent(event);
}

bool CxSkinButton::hitButton(const QPoint& pos) const {
    // With a mask, only its region counts, so clicks on the picture's cut-away parts do not press
    // the button.
    return maskRegion.isEmpty() ? rect().contains(pos) : maskRegion.contains(pos);
}

}  // namespace launcher::ui
