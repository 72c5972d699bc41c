#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <string>
#include "ui/controls/CLauncherDialog.h"

namespace launcher {
class LauncherApp;
}

namespace launcher::ui {

class CShockwaveFlash;

// The optional opening screen: a full-screen window playing the skin's "config/launcher.swf",
// where white is the colour key: the window's shape is the movie's frame less its white pixels,
// so that the movie gives the launcher its shape, and the desktop shows and takes the clicks
// wherever the movie shows white (with or without a compositing manager). The movie drives the
// window with its calls: "!N" opens link N, "quit" ends the window, "minimal" minimises it,
// "end" ends it and asks for the launcher window.
//
// A movie never traps the player: one that is missing or not a whole movie, that the player
// cannot load, or whose first frame is not drawn in time ends the window at once with the
// launcher window asked for (the log says why).
class CFlashDialog : public CLauncherDialog {
    Q_OBJECT

public:
    static constexpr char kMovieEntry[] = "config/launcher.swf";
    // The colour key.
    static constexpr QRgb kKeyColor = 0xFFFFFFu;
    // How long the player may take to start (its WebAssembly compiles first), and then how long
    // a loaded movie may take to draw its first frame.
    static constexpr int kPlayerStartLimitMs = 30000;
    static constexpr int kFirstFrameLimitMs = 5000;
    // How often the shape follows the movie's frame: every kShapePeriodMs while it changes,
    // then less often, down to every kShapeIdlePeriodMs while it stays.
    static constexpr int kShapePeriodMs = 100;
    static constexpr int kShapeIdlePeriodMs = 800;

    explicit CFlashDialog(LauncherApp& app);
    ~CFlashDialog() override;

    CShockwaveFlash* Movie() const { return movie; }
    // The movie finished with "end", or could not be shown: the launcher window comes next.
    bool LauncherWindowRequested() const { return launcherWindowRequested; }

    void OnFlashCall(const std::string& request);
    void OnFSCommand(const std::string& command, const std::string& args);

    // Takes the shape from the movie's frame now. On a full screen of 1280 x 1024 under Xvfb a
    // look costs about 20 ms (the copy of the frame), a new shape 25 to 45 ms more
    // (bench/opening-movie).
    void UpdateShape();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Ends the window for the launcher window, saying why the movie is not shown.
    void GiveUp(const std::string& why);

    LauncherApp& app;
    CShockwaveFlash* movie;
    bool dragging = false;
    bool launcherWindowRequested = false;
    bool givenUp = false;
    QTimer watchdog;
    QTimer shapeTimer;
    // What the window shows of itself and takes clicks on (its mask), in its own coordinates:
    // nothing until the movie's first frame is drawn.
    QRegion shown;
};

}  // namespace launcher::ui
