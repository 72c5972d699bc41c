/*
 * Tests HashDictionary, which reads files of records into a name-to-checksum map, and
 * AppendDictionaryRecord, which writes them. A record is one length byte, that many name bytes and
 * a four-byte little-endian signed checksum. Loads stop at the first unreadable record, keep the
 * first checksum seen for a name across records and files, and change nothing when the file cannot
 * be read; unknown names look up as 0. IsCurrent compares a cached file's checksum, with its head
 * unscrambled, with the dictionary's value.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/TestFiles.h"
#include "platform/File.h"
#include "support/Log.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace {

using launcher::HashDictionary;
using testing_support::MakeUnreadable;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds each record with the real writer, so the load cases follow its format. A refused name
// fails the test with that name and gives an empty record.
std::string Record(std::string_view name, int32_t checksum) {
    std::string bytes;
    EXPECT_TRUE(launcher::AppendDictionaryRecord(bytes, name, checksum)) << name;
    return bytes;
}

// zlib's CRC-32 from a zero start, cast to the signed form in which the dictionary keeps
// checksums.
int32_t Crc(std::string_view bytes) {
    return static_cast<int32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One load: a label printed on failure, the file's bytes, the expected result of LoadDictionary,
// names with their expected checksums, and names that must look up as 0.
struct LoadCase {
    const char* what;
    std::string file;
    bool complete;
    std::vector<std::pair<std::string, int32_t>> present;
    std::vector<std::string> absent;
};

TEST(HashDictionary, LoadsRecordsUpToTheFirstOneThatCannotBeRead) {
    const std::string first = Record("ui/a.swf", 11);
    const std::string name128(128, 'n');
    // In the little-endian case the bytes 01 02 03 04 give 0x04030201, and 00 00 00 80 give
    // INT32_MIN, so the checksum is signed. Length bytes 128 and 255 stop the load even when
    // enough bytes follow, so the record z after them is never read.
    const LoadCase cases[] = {
        {"empty file", "", true, {}, {""}},
        {"two records",
         first + Record("sound/b.dat", -2),
         true,
         {{"ui/a.swf", 11}, {"sound/b.dat", -2}},
         {}},
        {"little-endian signed checksums",
         std::string("\x01x\x01\x02\x03\x04\x01y\x00\x00\x00\x80", 12),
         true,
         {{"x", 0x04030201}, {"y", INT32_MIN}},
         {}},
        {"first record of a name wins",
         first + Record("ui/a.swf", 22) + Record("ui/c.cbp", 33),
         true,
         {{"ui/a.swf", 11}, {"ui/c.cbp", 33}},
         {}},
        {"empty name", Record("", 7) + first, true, {{"", 7}, {"ui/a.swf", 11}}, {}},
        {"names are exact bytes", first, true, {{"ui/a.swf", 11}}, {"UI/A.SWF", "ui\\a.swf"}},
        {"name of 127 bytes",
         Record(std::string(127, 'm'), 5),
         true,
         {{std::string(127, 'm'), 5}},
         {}},
        {"name runs past the end",
         first + "\x05"
                 "abc",
         false,
         {{"ui/a.swf", 11}},
         {"abc"}},
        {"checksum runs past the end",
         first + "\x02"
                 "bc\x01\x02\x03",
         false,
         {{"ui/a.swf", 11}},
         {"bc"}},
        {"length byte alone at the end",
         first + std::string(1, '\0'),
         false,
         {{"ui/a.swf", 11}},
         {""}},
        {"length byte 128",
         first + "\x80" + name128 + "\x01\x00\x00\x00" + Record("z", 9),
         false,
         {{"ui/a.swf", 11}},
         {name128, "z"}},
        {"length byte 255",
         first + "\xff" + std::string(255, 'q') + "\x01\x00\x00\x00" + Record("z", 9),
         false,
         {{"ui/a.swf", 11}},
         {"z"}},
    };
    TempDir dir;
    for (const LoadCase& c : cases) {
        WriteFile(dir / "hashdict.txt", c.file);
        HashDictionary dictionary;
        // The result says whether every record was read; the records before the failing one are
        // still kept.
        EXPECT_EQ(dictionary.LoadDictionary(dir / "hashdict.txt"), c.complete) << c.what;
        for (const auto& [name, checksum] : c.present) {
            EXPECT_EQ(dictionary.LookupChecksum(name), checksum) << c.what << ": " << name;
        }
        for (const auto& name : c.absent) {
            EXPECT_EQ(dictionary.LookupChecksum(name), 0) << c.what << ": " << name;
        }
    }
}

TEST(HashDictionary, LaterLoadsAddButNeverReplace) {
    TempDir dir;
    WriteFile(dir / "one.txt", Record("a", 1) + Record("b", 2));
    WriteFile(dir / "two.txt", Record("b", 20) + Record("c", 30));
    HashDictionary dictionary;
    ASSERT_TRUE(dictionary.LoadDictionary(dir / "one.txt"));
    ASSERT_TRUE(dictionary.LoadDictionary(dir / "two.txt"));
    EXPECT_EQ(dictionary.LookupChecksum("a"), 1);
    // The second file says b is 20, but the first load's 2 stays, while c, which is new, is added.
    EXPECT_EQ(dictionary.LookupChecksum("b"), 2);
    EXPECT_EQ(dictionary.LookupChecksum("c"), 30);
}

// The names stay those of the file as it was loaded when the update replaces it (by renaming a
// new file over it, as WriteWholeFile does) or it is removed, and an empty file is a dictionary
// without names. Where the system cannot replace a file while it is held (Wine, Windows before
// 10 1809, file systems other than NTFS: see platform::RenameReplacing), the rename is refused
// instead and the file stays as it was loaded.
TEST(HashDictionary, KeepsTheLoadedFileWhenItIsReplacedOrRemoved) {
    TempDir dir;
    const std::string loaded = Record("movie.swf", 7) + Record("ui/a.png", 8);
    WriteFile(dir / "hashdict.txt", loaded);
    WriteFile(dir / "empty.txt", "");
    HashDictionary dictionary;
    ASSERT_TRUE(dictionary.LoadDictionary(dir / "hashdict.txt"));
    ASSERT_TRUE(dictionary.LoadDictionary(dir / "empty.txt"));
    const std::string replacement = Record("movie.swf", 70) + Record("other.png", 9);
    WriteFile(dir / "new.txt", replacement);
    const std::error_code replaced =
        launcher::platform::RenameReplacing(dir / "new.txt", dir / "hashdict.txt");
#ifdef _WIN32
    // Code 5 is the Windows access-denied error, the one refusal the comment above allows.
    if (replaced) {
        EXPECT_EQ(replaced.value(), 5) << "access denied, not " << replaced.message();
    }
#else
    EXPECT_FALSE(replaced) << replaced.message();
#endif
    // The file holds the replacement only if the rename went through, but either way lookups
    // answer from what was loaded.
    EXPECT_EQ(ReadFile(dir / "hashdict.txt"), replaced ? loaded : replacement);
    EXPECT_EQ(dictionary.LookupChecksum("movie.swf"), 7);
    std::error_code removed;
    std::filesystem::remove(dir / "hashdict.txt", removed);
    EXPECT_FALSE(removed) << removed.message();
    EXPECT_EQ(dictionary.LookupChecksum("ui/a.png"), 8);
    EXPECT_EQ(dictionary.LookupChecksum("other.png"), 0);
}

// Filled by CaptureLog while it is the log sink, one level and text per line.
std::vector<std::pair<ostlib::LogLevel, std::wstring>> logLines;

int CaptureLog(ostlib::LogLevel level, const wchar_t* text, int) {
    logLines.emplace_back(level, text);
    return 0;
}

// A load that went well is progress, not an error.
TEST(HashDictionary, LoadTimeIsLoggedAsProgress) {
    TempDir dir;
    WriteFile(dir / "dictionary.txt", Record("a", 1));
    logLines.clear();
    ostlib::SetLogSink(CaptureLog);
    HashDictionary dictionary;
    const bool loaded = dictionary.LoadDictionary(dir / "dictionary.txt");
    // The sink is reset before the assertions, because a failing ASSERT returns early and would
    // leave later tests logging into this vector.
    ostlib::SetLogSink(nullptr);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].first, ostlib::LogLevel::kInfo);
    // Exactly one line, at info level, ending in the load's duration in milliseconds.
    EXPECT_TRUE(logLines[0].second.ends_with(L" ms")) << logLines[0].second;
}

TEST(HashDictionary, FileThatCannotBeReadLeavesTheMapAsItWas) {
    TempDir dir;
    WriteFile(dir / "good.txt", Record("kept", 4));
    std::filesystem::create_directory(dir / "folder.txt");
    std::vector<std::filesystem::path> paths = {dir / "missing.txt", dir / "folder.txt"};
    WriteFile(dir / "locked.txt", Record("locked", 5));
    // MakeUnreadable can fail on some systems; the locked file is then left out instead of
    // expected to fail.
    if (MakeUnreadable(dir / "locked.txt")) {
        paths.push_back(dir / "locked.txt");
    }
    HashDictionary dictionary;
    ASSERT_TRUE(dictionary.LoadDictionary(dir / "good.txt"));
    for (const auto& path : paths) {
        EXPECT_FALSE(dictionary.LoadDictionary(path)) << path;
    }
    EXPECT_EQ(dictionary.LookupChecksum("kept"), 4);
    EXPECT_EQ(dictionary.LookupChecksum("locked"), 0);
}

// Instance gives one dictionary for the whole process, so the test clears it at the end to leave
// nothing behind for other tests.
TEST(HashDictionary, ProcessWideInstanceIsClearedAtStop) {
    HashDictionary& dictionary = HashDictionary::Instance();
    EXPECT_EQ(&dictionary, &HashDictionary::Instance());
    ASSERT_TRUE(dictionary.LoadDictionaryData(Record("a", 1)));
    EXPECT_EQ(HashDictionary::Instance().LookupChecksum("a"), 1);
    dictionary.Clear();
    EXPECT_EQ(HashDictionary::Instance().LookupChecksum("a"), 0);
    // After Clear, a load can give a a new value, which a later load otherwise never replaces.
    ASSERT_TRUE(dictionary.LoadDictionaryData(Record("a", 2)));
    EXPECT_EQ(HashDictionary::Instance().LookupChecksum("a"), 2);
    dictionary.Clear();
}

TEST(DictionaryRecord, NamesOver127BytesAreRefused) {
    std::string file = "prefix";
    EXPECT_FALSE(launcher::AppendDictionaryRecord(file, std::string(128, 'x'), 1));
    EXPECT_EQ(file, "prefix");
    EXPECT_TRUE(launcher::AppendDictionaryRecord(file, "ab", -2));
    // Six prefix bytes, the length byte 2, the name ab, and -2 as the little-endian
    // two's-complement bytes fe ff ff ff make 13 bytes.
    EXPECT_EQ(file, std::string("prefix\x02"
                                "ab\xfe\xff\xff\xff",
                                13));
}

// The cache test used when the game asks for a file.
struct CurrentCase {
    const char* name;     // as the game asks for it
    const char* file;     // in the cache folder
    std::string content;  // as stored
    bool listed;          // whether the dictionary has the name
    int32_t checksum;     // what the dictionary says
    bool current;
};

TEST(HashDictionary, CachedFileIsCurrentWhenItsChecksumMatches) {
    // The suffix list is process-wide and other tests change it. With this list, swf and dat get a
    // CRC and png gets its size.
    launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
    const std::string movie(2000, 'm');
    const std::string stored = [&] {
        std::string bytes = movie;
        launcher::ScrambleHead(bytes.data(), launcher::kScrambledHeadBytes);
        return bytes;
    }();
    // plain.swf fails because the check unscrambles a head that was never scrambled. For png the
    // checksum is the size: icon's 10 matches, empty's 0 matches an unlisted name's 0, and small's
    // 1 does not. tiny.dat is shorter than one four-byte word, so scrambling leaves abc unchanged.
    // missing.swf has no file and is not current.
    const CurrentCase cases[] = {
        {"ui/panel.swf", "ui/panel.swf", stored, true, Crc(movie), true},
        {"ui/plain.swf", "ui/plain.swf", movie, true, Crc(movie), false},  // head not scrambled
        {"ui/stale.swf", "ui/stale.swf", stored, true, Crc(movie) + 1, false},
        {"ui/missing.swf", nullptr, "", false, 0, false},
        {"img/icon.png", "img/icon.png", std::string(10, 'i'), true, 10, true},
        {"img/empty.png", "img/empty.png", "", false, 0, true},
        {"img/small.png", "img/small.png", "x", false, 0, false},
        {"tiny.dat", "tiny.dat", "abc", true, Crc("abc"), true},
    };
    TempDir dir;
    HashDictionary dictionary;
    std::string dictionaryFile;
    for (const CurrentCase& c : cases) {
        if (c.file != nullptr) {
            WriteFile(dir / c.file, c.content);
        }
        // Only listed names go into the dictionary, so the others look up as 0.
        if (c.listed) {
            dictionaryFile += Record(c.name, c.checksum);
        }
    }
    ASSERT_TRUE(dictionary.LoadDictionaryData(dictionaryFile));
    for (const CurrentCase& c : cases) {
        // A case without a file looks under its name, where nothing was written.
        EXPECT_EQ(dictionary.IsCurrent(c.name, dir / (c.file ? c.file : c.name)), c.current)
            << c.name;
    }
}

// A name missing from the dictionary looks up as 0, like an empty file of an unlisted type,
// but an entry that cannot be read is never served from the cache.
TEST(HashDictionary, UnreadableCachedFileIsNeverCurrent) {
    launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
    TempDir dir;
    std::filesystem::create_directories(dir / "img" / "folder.png");
    std::vector<std::string> names = {"img/folder.png"};
    WriteFile(dir / "img" / "locked.png", "");
    if (MakeUnreadable(dir / "img" / "locked.png")) {
        names.push_back("img/locked.png");
    }
    HashDictionary dictionary;
    for (const auto& name : names) {
        // A folder or an unreadable file computes to 0, the same as the lookup of an unlisted
        // name, yet neither check below accepts it.
        EXPECT_EQ(launcher::ComputeChecksum(dir / name, nullptr, 0, true),
                  dictionary.LookupChecksum(name));
        EXPECT_FALSE(dictionary.IsCurrent(name, dir / name)) << name;
        EXPECT_FALSE(launcher::FileMatchesChecksum(dir / name, 0, true)) << name;
    }
}

}  // namespace
