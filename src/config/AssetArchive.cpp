#include "config/AssetArchive.h"

#include <algorithm>

#include "config/ExecutableImage.h"
#include "config/LauncherConfig.h"
#include "platform/ExecutablePath.h"
#include "platform/SystemText.h"
#include "support/Unicode.h"

namespace launcher {

bool AssetArchive::OpenAppendedArchive() {
    return OpenAppendedArchive(platform::ExecutablePath());
}

bool AssetArchive::OpenAppendedArchive(const std::filesystem::path& launcherFile) {
    zip_.Close();
    switch (file_.Open(launcherFile)) {
        case platform::MappedFile::OpenResult::kOpened:
            return OpenInMappedBytes(file_.Bytes());
        case platform::MappedFile::OpenResult::kCannotMap:
            return Fail("CreateMapFile fail");
        case platform::MappedFile::OpenResult::kCannotOpen:
        case platform::MappedFile::OpenResult::kCannotView:
            break;
    }
    return false;
}

bool AssetArchive::OpenAppendedArchive(std::span<const unsigned char> launcherFile) {
    zip_.Close();
    file_.Close();
    return OpenInMappedBytes(launcherFile);
}

bool AssetArchive::OpenInMappedBytes(std::span<const unsigned char> launcherFile) {
    // A file that is no executable, or whose headers point outside it, has nothing appended
    // as far as the launcher can tell.
    std::optional<uint64_t> imageEnd = FindExecutableImageEnd(launcherFile);
    if (!imageEnd || *imageEnd >= launcherFile.size()) {
        return Fail("没有附加配置文件,请打包配置文件");
    }
    if (!zip_.Open(launcherFile.subspan(*imageEnd))) {
        return Fail("OpenZip失败");
    }
    return true;
}

bool AssetArchive::LoadIniEntry(const std::string& name, CSimpleIniA& document) {
    std::optional<Bytes> text = zip_.ReadEntry(name);
    if (!text) {
        return Fail("读取ini文件失败");
    }
    // The parser would read UTF-16 as text without a single key, and the load would fail
    // for reasons that say nothing about the file's encoding.
    const bool utf16Mark = text->size() >= 2 && ((*text)[0] == 0xFF || (*text)[0] == 0xFE) &&
                           (*text)[0] + (*text)[1] == 0xFF + 0xFE;
    if (utf16Mark || std::find(text->begin(), text->end(), 0) != text->end()) {
        presenter_.ShowMessage(
            name + " is not UTF-8 text (UTF-16, or it holds NUL bytes): save it as UTF-8",
            kStartupFailedCaption);
        return false;
    }
    std::string_view ini(reinterpret_cast<const char*>(text->data()), text->size());
    // Editors on Chinese Windows save GBK; where the platform reads such a text, it is read so
    // (and said so by the operator's tool) instead of showing every text garbled.
    std::optional<platform::LegacyText> legacy;
    if (IsUtf8(ini)) {
        iniEncoding_ = kUtf8Encoding;
    } else if ((legacy = platform::ReadLegacyText(ini))) {
        ini = legacy->utf8;
        iniEncoding_ = legacy->encoding;
    } else {
        iniEncoding_.clear();
    }
    if (!ParseIniDocument(ini, document)) {
        return Fail("装载ini文件失败");
    }
    return true;
}

std::optional<AssetArchive::Bytes> AssetArchive::ReadImageEntry(const std::string& name) {
    return ReadEntryOrShow(name, name);
}

std::optional<AssetArchive::Bytes> AssetArchive::ReadBitmapEntry(const std::string& name) {
    return ReadEntryOrShow(name, "读取图片失败");
}

std::optional<AssetArchive::Bytes> AssetArchive::ReadEntryOrShow(const std::string& name,
                                                                 const std::string& message) {
    std::optional<Bytes> bytes = zip_.ReadEntry(name);
    if (!bytes) {
        presenter_.ShowMessage(message, kStartupFailedCaption);
    }
    return bytes;
}

bool AssetArchive::Fail(const char* message) {
    presenter_.ShowMessage(message, kStartupFailedCaption);
    return false;
}

}  // namespace launcher
