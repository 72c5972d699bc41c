#pragma once

#include <QString>
#include <QUrl>

namespace launcher::ui {

// Opens a link in the player's web browser when it is a web address (app/WebLink.h says which
// texts are); anything else is logged, without its text, and not opened. Answers whether the
// link was handed to the desktop. Every window opens its links here.
bool OpenWebLink(const QString& text);
bool OpenWebLink(const QUrl& url);

}  // namespace launcher::ui
