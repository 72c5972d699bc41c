#pragma once

#include <memory>
#include <string>

#include "ui/win32/Window.h"

namespace launcher {
class LauncherApp;
}

namespace launcher::winui {

class MoviePlayer;

// The Flash front end: the skin's opening movie ("launcher.swf") full screen, in a window whose
// white is the colour key, so that where the movie shows white the desktop shows and takes the
// clicks. The movie's calls drive it (see FrontEndCommand): "end" asks for the launcher window,
// "quit" ends the run, "minimal" minimises, "!N" opens link N.
class OpeningWindow final : public Window {
public:
    static constexpr COLORREF kColorKey = RGB(255, 255, 255);

    explicit OpeningWindow(LauncherApp& app);
    ~OpeningWindow() override;

    bool LauncherWindowRequested() const { return launcherWindowRequested; }
    MoviePlayer* Movie() const { return movie.get(); }
    void OnFlashCall(const std::string& request);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LauncherApp& app;
    std::unique_ptr<MoviePlayer> movie;
    bool launcherWindowRequested = false;
};

}  // namespace launcher::winui
