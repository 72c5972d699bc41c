#pragma once

namespace launcher::ui {

// Sets up the web engine for the movie players: the program's own scheme, shared graphics
// contexts, and a renderer that keeps full speed while its page is out of sight (a player is
// prepared hidden, so that the movie starts at once when its window shows). Call it once, before
// the QApplication is made.
void PrepareWebEngine();

// Logs a step of the program's start with the time since the epoch, in milliseconds, as the
// player's page logs its own steps ("timeline: STEP at MS"), so that the cost of every step on
// the way to the movie can be read from one log.
void LogStartStep(const char* step);

}  // namespace launcher::ui
