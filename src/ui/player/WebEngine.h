#pragma once

namespace launcher::ui {

// Sets up the web engine for the movie players: the program's own scheme, shared graphics
// contexts, and a renderer that keeps full speed while its page is out of sight (a player is
// prepared hidden, so that the movie starts at once when its window shows). Call it once, before
// the QApplication is made.
void PrepareWebEngine();

}  // namespace launcher::ui
