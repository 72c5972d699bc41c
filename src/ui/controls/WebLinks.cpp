#include "ui/controls/WebLinks.h"

#include <QDesktopServices>

#include "app/WebLink.h"
#include "support/Log.h"

namespace launcher::ui {

bool OpenWebLink(const QString& text) {
    const std::optional<std::string> address = OpenableWebAddress(text.toStdString());
    if (!address) {
        // The text may come from the game and may carry anything: it stays out of the log.
        ostlib::Log(ostlib::LogLevel::kError, "a link that is not a web address was not opened");
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(*address)));
}

bool OpenWebLink(const QUrl& url) {
    return OpenWebLink(url.toString(QUrl::FullyEncoded));
}

}  // namespace launcher::ui
