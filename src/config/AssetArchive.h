#pragma once

#include <SimpleIni.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/MessagePresenter.h"
#include "config/ZipReader.h"
#include "platform/MappedFile.h"

namespace launcher {

// Caption of every message that ends the start-up.
inline constexpr const char* kStartupFailedCaption = "启动失败";

// The skin appended to a launcher file: the executable image, then an ordinary ZIP archive
// whose offsets count from its own first byte. The archive is read in place: the file stays
// mapped for the life of the object, and each read unpacks its entry afresh. Failures are
// shown through the presenter, captioned kStartupFailedCaption; a failed open leaves the
// archive closed.
class AssetArchive {
public:
    using Bytes = ZipReader::Bytes;

    explicit AssetArchive(MessagePresenter& presenter) : presenter_(presenter) {}
    AssetArchive(const AssetArchive&) = delete;
    AssetArchive& operator=(const AssetArchive&) = delete;

    // Opens the archive appended to the running program's own file.
    bool OpenAppendedArchive();
    // Opens the archive appended to the given launcher file.
    bool OpenAppendedArchive(const std::filesystem::path& launcherFile);
    // Opens the archive appended to a launcher file already in memory; the bytes are not
    // copied and must outlive the archive (or the next open).
    bool OpenAppendedArchive(std::span<const unsigned char> launcherFile);
    bool IsOpen() const { return zip_.IsOpen(); }

    // The entry's bytes (see ZipReader::ReadEntry); shows no message.
    std::optional<Bytes> ReadEntry(const std::string& name) { return zip_.ReadEntry(name); }
    std::vector<ArchiveEntry> ListEntries() { return zip_.ListEntries(); }

    // Reads the entry and parses it into document (see ParseIniDocument). Shows
    // "读取ini文件失败" when the entry is missing, that the entry is not UTF-8 when it starts
    // with a UTF-16 byte order mark or holds a NUL byte, "装载ini文件失败" when it does not parse.
    // A text that is not UTF-8 is read in the platform's legacy encoding when it has one
    // (platform::ReadLegacyText), without a message.
    bool LoadIniEntry(const std::string& name, CSimpleIniA& document);
    // The encoding the last INI entry loaded was read in: kUtf8Encoding, or the platform's
    // legacy encoding ("GB18030") for a text that is not UTF-8; empty when a text that is not
    // UTF-8 kept its bytes.
    static constexpr char kUtf8Encoding[] = "UTF-8";
    const std::string& IniEncoding() const { return iniEncoding_; }
    // The bytes of a picture for a window's image object; a missing entry shows its name.
    std::optional<Bytes> ReadImageEntry(const std::string& name);
    // The bytes of a picture decoded on its own, or of a movie; a missing entry shows
    // "读取图片失败".
    std::optional<Bytes> ReadBitmapEntry(const std::string& name);

private:
    bool OpenInMappedBytes(std::span<const unsigned char> launcherFile);
    bool Fail(const char* message);
    std::optional<Bytes> ReadEntryOrShow(const std::string& name, const std::string& message);

    MessagePresenter& presenter_;
    platform::MappedFile file_;
    ZipReader zip_;
    std::string iniEncoding_;
};

}  // namespace launcher
