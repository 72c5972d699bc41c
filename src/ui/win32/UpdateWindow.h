#pragma once

#include "ui/model/ProgressRange.h"
#include "ui/model/SkinWindows.h"
#include "ui/win32/Picture.h"
#include "ui/win32/SkinButtons.h"
#include "ui/win32/Window.h"

namespace launcher {
class LauncherApp;
class UpdateFlow;
}  // namespace launcher

namespace launcher::winui {

// The small window between the launcher and the game: "config/update.png" with white as its
// transparent colour, a status line, a picture progress bar and a close button, over the update
// flow. The flow runs on this window's thread: started once the window is up, driven by a timer
// and by the application whenever the HTTP client has answers. It ends with OK once the update
// has finished, with Cancel when the close button ends it.
//
// When a picture is missing, the window is an ordinary framed one that can be closed.
class UpdateWindow final : public Window {
public:
    static constexpr COLORREF kColorKey = ui::update_window::kColorKey;
    static constexpr POINT kStatusPosition{ui::update_window::kStatusX,
                                           ui::update_window::kStatusY};

    UpdateWindow(LauncherApp& app, UpdateFlow& flow);
    ~UpdateWindow() override;

    bool Show() override;

    bool IsComplete() const { return complete; }
    const ui::ProgressRange& Progress() const { return progress; }
    RECT ProgressRect() const { return barRect; }
    RECT CloseButtonRect() const;
    std::string StatusText() const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool LoadPictures();
    void StartFlow();
    void OnFlowChanged();
    void Paint(HDC dc);
    void PaintProgress(HDC dc);

    LauncherApp& app;
    UpdateFlow& flow;
    Picture picture;
    Picture barTile;
    SkinButtons buttons;
    RECT barRect{};
    ui::ProgressRange progress;
    HFONT statusFont = nullptr;
    HFONT percentFont = nullptr;
    bool complete = false;
    bool started = false;
};

}  // namespace launcher::winui
