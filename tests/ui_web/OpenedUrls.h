#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

namespace ui_testing {

// Takes the addresses the windows ask the desktop to open, whatever their scheme among the
// ones a hostile link might use, instead of the desktop's own handlers.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls();
    ~OpenedUrls() override;
    Q_INVOKABLE void Open(const QUrl& url) { urls.append(url); }
    // The addresses as texts, which test failures print.
    std::vector<std::string> Texts() const;

    QList<QUrl> urls;
};

}  // namespace ui_testing
