#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <ostream>

namespace ui_testing {

// Takes the addresses the windows ask the desktop to open, whatever their scheme among the
// ones a hostile link might use, instead of the desktop's own handlers.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls();
    ~OpenedUrls() override;
    Q_INVOKABLE void Open(const QUrl& url) { urls.append(url); }

    QList<QUrl> urls;
};

}  // namespace ui_testing

// Google Test prints addresses as text.
inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << url.toString().toStdString();
}
