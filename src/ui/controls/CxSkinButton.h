#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <string>

#include "ui/model/SkinButtonLook.h"

namespace launcher::ui {

// A button painted from a picture per state (normal, down, over, disabled, focus), optionally
// shaped by a mask whose key colour 0xFF00FF lies outside the button. It may carry a link that
// opens with the desktop's URL handler when pressed, a tooltip, a caption in its own colour,
// and a blinking caption. Check-box and radio kinds keep a checked state.
class CxSkinButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { kPlain, kCheckBox, kRadio };

    static constexpr QRgb kMaskKey = 0xFF00FF;
    static constexpr int kBlinkPeriodMs = 500;

    explicit CxSkinButton(QWidget* parent, Kind kind = Kind::kPlain);

    // How the button is drawn.
    struct Skin {
        // The pictures of its states (null images for none) and its mask.
        QImage normal, down, over, disabled, focus, mask;
        int drawMode = 0;     // see SkinDrawMode; clamped
        bool border = false;  // raised, sunken while pressed
        int focusMargin = 0;  // the focus rectangle's inset, at least 0
    };

    // With a mask the button is shaped by it and, copied 1:1, takes its size.
    void ApplySkin(Skin skin);
    // The pictures of its normal, pressed and hovered states, copied 1:1, as every window of
    // the launcher draws its buttons.
    void ApplyPictures(QImage normal, QImage down, QImage over = {});
    // The address opened when the button is pressed; ";" reads as "&". Empty: none.
    void SetLinkUrl(const std::string& url);
    const QString& LinkUrl() const { return linkUrl; }
    void SetTipText(const QString& text);
    // Answers the previous colour.
    QColor SetCaptionColor(QColor color);
    // Alternates the caption with an empty one every kBlinkPeriodMs while on.
    void SetBlink(bool on);
    bool IsBlinking() const { return blinkTimer.isActive(); }

    // Two numbers the owning window keeps on the button.
    void SetButtonType(int type) { buttonType = type; }
    int ButtonType() const { return buttonType; }
    void SetEntryIndex(int index) { entryIndex = index; }
    int EntryIndex() const { return entryIndex; }

    // The picture the button shows in its present state.
    SkinPicture CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void DrawPicture(QPainter& painter, const QImage& image) const;
    const QImage& PictureFor(SkinPicture which) const;

    QImage normal, down, over, disabled, focus, mask;
    QRegion maskRegion;
    SkinDrawMode drawMode = SkinDrawMode::kCopy;
    bool border = false;
    int focusMargin = 0;
    QColor captionColor;
    QString linkUrl;
    bool hovering = false;
    QTimer blinkTimer;
    QString blinkCaption;
    bool blinkShown = true;
    int buttonType = 0;
    int entryIndex = 0;
};

}  // namespace launcher::ui
