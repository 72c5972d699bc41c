#pragma once

#include <QDialog>
#include <string>
#include "ui/controls/CLauncherDialog.h"

namespace launcher {
class LauncherApp;
}

namespace launcher::ui {

class CShockwaveFlash;

// The optional opening screen: a full-screen window playing the skin's "config/launcher.swf",
// where the movie's white background is transparent (where the desktop has a compositing
// manager), so that the movie gives the launcher its shape. The movie drives the window with
// its calls: "!N" opens link N, "quit" ends the window, "minimal" minimises it, "end" ends it
// and asks for the launcher window.
class CFlashDialog : public CLauncherDialog {
    Q_OBJECT

public:
    static constexpr char kMovieEntry[] = "config/launcher.swf";

    explicit CFlashDialog(LauncherApp& app);
    ~CFlashDialog() override;

    CShockwaveFlash* Movie() const { return movie; }
    // The movie finished with "end": the launcher window comes next.
    bool LauncherWindowRequested() const { return launcherWindowRequested; }

    void OnFlashCall(const std::string& request);
    void OnFSCommand(const std::string& command, const std::string& args);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LauncherApp& app;
    CShockwaveFlash* movie;
    bool dragging = false;
    bool launcherWindowRequested = false;
};

}  // namespace launcher::ui
