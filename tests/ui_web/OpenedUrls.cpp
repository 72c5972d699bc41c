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

}  // namespace ui_testing
