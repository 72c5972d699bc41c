#pragma once

#include <optional>
#include <string>

#include "ui/controls/CTranslucentDialog.h"

namespace launcher {
class LauncherApp;
}

namespace launcher::ui {

class CLauncherStandardDlg;

// The launcher window: "config/main1.png" with per-pixel transparency, and over it the
// companion with the skin's link buttons and web areas. It ends with OK when the game address
// was recognised (GameAddress) or the user agreed to close, with Cancel from the tray menu.
//
// With "/autorun" it starts hidden in the notification area, where one is available.
class CLauncherTranslucentDlg : public CTranslucentDialog {
    Q_OBJECT

public:
    CLauncherTranslucentDlg(LauncherApp& app, QImage background);
    ~CLauncherTranslucentDlg() override;

    CLauncherStandardDlg* Controls() const;
    // The game address recognised in the web area, once it has been.
    std::optional<std::string> GameAddress() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    CStandardDialog* MakeControlsDialog() override;
    void OnInitLayered() override {}
    bool OnShowing() override;

private:
    // Whether a key pressed in this window is kept from its target.
    bool ConsumesKey(QObject* target, const QKeyEvent& key) const;

    LauncherApp& app;
};

}  // namespace launcher::ui
