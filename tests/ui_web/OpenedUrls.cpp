/*
 * Stands in for the desktop's URL handlers. Construction registers this object's Open for each
 * scheme in kSchemes, so opened addresses collect in urls. Destruction unregisters those schemes,
 * and Texts turns the addresses into printable strings.
 */
#include "OpenedUrls.h"

#include <QDesktopServices>

namespace ui_testing {
namespace {

const char* const kSchemes[] = {"http", "https", "file", "ftp", "mailto", "smb", "javascript"};

}  // namespace

OpenedUrls::OpenedUrls() {
    for (const char* scheme : kSchemes) {
        QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const char* scheme : kSchemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

std::vector<std::string> OpenedUrls::Texts() const {
    std::vector<std::string> texts;
    for (const QUrl& url : urls) {
        texts.push_back(url.toString().toStdString());
    }
    return texts;
}

}  // namespace ui_testing
