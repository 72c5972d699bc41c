#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include "ui/controls/CLauncherDialog.h"

namespace launcher::ui {

// Whether the window system blends translucent windows with what lies below them: on X11 only
// while a compositing manager runs.
bool DisplayBlendsTranslucency();

class CStandardDialog;

// A borderless window drawn from a picture with per-pixel alpha: it takes the picture's size,
// is centred in the screen's available area when first shown, and moves when its body is
// dragged. Its controls live on a companion (MakeControlsDialog) that covers it exactly and
// moves with it.
//
// Where the display cannot blend translucent windows (an X server without a compositing
// manager), the window is cut to the picture's shape, so transparent corners are not drawn
// black.
class CTranslucentDialog : public CLauncherDialog {
    Q_OBJECT

public:
    CTranslucentDialog(QImage picture, QWidget* parent);
    ~CTranslucentDialog() override;

    const QImage& Picture() const { return picture; }
    CStandardDialog* Companion() const { return companion; }
    // Whether the window was cut to its picture's shape.
    bool IsShapeCut() const { return shapeCut; }

    void setVisible(bool visible) override;

protected:
    // The companion, made once when the window is first shown; the window owns it.
    virtual CStandardDialog* MakeControlsDialog() = 0;
    // Set-up of the subclass, after the companion exists and before the first paint.
    virtual void OnInitLayered() = 0;

    // Whether the window may appear now; a subclass that keeps it hidden (in the tray) answers
    // false. The companion exists by then.
    virtual bool OnShowing() { return true; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Escape and Enter never end a skinned window: only its own controls do.
    void done(int result) override;

private:
    void Initialize();
    // Lets the companion release its controls, once.
    void CloseCompanion();

    QImage picture;
    CStandardDialog* companion = nullptr;
    bool initialized = false;
    bool companionClosed = false;
    bool shapeCut = false;
    // A drag that the window system does not perform itself.
    bool dragging = false;
    QPoint dragOffset;
};

}  // namespace launcher::ui
