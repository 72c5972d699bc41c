#pragma once

#include <QFont>
#include <QTimer>
#include <cstdint>

#include "ui/controls/CStandardDialog.h"
#include "ui/controls/CTranslucentDialog.h"
#include "ui/model/SkinWindows.h"

namespace launcher {
class LauncherApp;
class UpdateFlow;
}  // namespace launcher

namespace launcher::ui {

class CProgressCtrlST;
class CxSkinButton;

// The small window between the launcher and the game: "config/update.png" with white as its
// transparent colour, a status line, a picture progress bar and a close button, over the
// update flow. The flow runs on this window's thread: started once the window is up, driven by
// a one-second timer, and by the application whenever the HTTP client has answers. The window ends
// with OK when the update has finished and with Cancel when the close button ends it.
//
// When a picture or a control cannot be made, the window stays as far as it got, with an
// ordinary frame so that it can still be closed.
class UpdateDlg : public CTranslucentDialog {
    Q_OBJECT

public:
    static constexpr QRgb kColorKey = update_window::kColorKey;
    static constexpr QPoint kStatusPosition{update_window::kStatusX, update_window::kStatusY};

    UpdateDlg(LauncherApp& app, UpdateFlow& flow);
    ~UpdateDlg() override;

    CProgressCtrlST* ProgressBar() const { return progressBar; }
    CxSkinButton* CloseButton() const { return closeButton; }
    QString StatusText() const;
    // Whether the set-up made every picture and control.
    bool IsComplete() const { return complete; }

protected:
    CStandardDialog* MakeControlsDialog() override;
    void OnInitLayered() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool MakeControls(QWidget* panel);
    void StartFlow();
    void OnFlowChanged();

    LauncherApp& app;
    UpdateFlow& flow;
    QFont statusFont;
    QTimer timer;
    CProgressCtrlST* progressBar = nullptr;
    CxSkinButton* closeButton = nullptr;
    bool complete = false;
    bool started = false;
};

}  // namespace launcher::ui
