#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/TestFiles.h"
#include "update/Checksum.h"
#include "update/HashKey.h"

namespace {

using launcher::ChecksumMatches;
using launcher::HashKey;
using launcher::ParseHashKey;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct ParseCase {
    std::string text;
    std::optional<std::pair<int64_t, int64_t>> numbers;  // movie, dictionary
};

TEST(HashKey, ReadsTwoNumbersAroundTheBlanks) {
    const ParseCase cases[] = {
        {"3735928559 12345\n", {{3735928559, 12345}}},
        {"-559038737 12345\r\n", {{-559038737, 12345}}},
        {"1    2", {{1, 2}}},
        {"\t\n+42 7", {{42, 7}}},  // white space before the first number is skipped
        {"42abc 7xyz", {{42, 7}}},
        {"0x10 5", {{0, 5}}},
        {"1 2 3", {{1, 2}}},
        {"1 -5", {{1, -5}}},  // a CRC-32 written signed
        {"3735928559 -559038737\r\n", {{3735928559, -559038737}}},
        {"1 +5", {{1, 5}}},
        {"1 -\n5", {{1, 0}}},          // a sign without digits reads as 0
        {"1 \t5", {{1, 0}}},           // only blanks separate the numbers
        {"12345   \n", {{12345, 0}}},  // an empty run of digits reads as 0
        {" 7 8", {{0, 7}}},            // the first number is what precedes the first blank
        {"99999999999999999999 1", {{kMax, 1}}},
        {"-99999999999999999999 1", {{kMin, 1}}},
        {"-9223372036854775808 1", {{kMin, 1}}},
        {"1 99999999999999999999", {{1, kMax}}},
        {std::string("5\0 6", 4), {{5, 6}}},
        // No check is made without a blank, or with nothing after the blanks.
        {"", std::nullopt},
        {"12345", std::nullopt},
        {"12345\t678\n", std::nullopt},
        {"12345   ", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        std::optional<HashKey> key = ParseHashKey(c.text);
        ASSERT_EQ(key.has_value(), c.numbers.has_value()) << c.text;
        if (key) {
            EXPECT_EQ(key->movieChecksum, c.numbers->first) << c.text;
            EXPECT_EQ(key->dictionaryChecksum, c.numbers->second) << c.text;
        }
    }
}

TEST(HashKey, NumbersCompareByTheirLow32Bits) {
    EXPECT_TRUE(ChecksumMatches(3735928559, -559038737));
    EXPECT_TRUE(ChecksumMatches(-559038737, -559038737));
    EXPECT_TRUE(ChecksumMatches((int64_t{1} << 32) + 5, 5));
    EXPECT_TRUE(ChecksumMatches(0, 0));
    EXPECT_FALSE(ChecksumMatches(5, 6));
    EXPECT_FALSE(ChecksumMatches(2147483648, INT32_MAX));
}

TEST(HashKey, FormattedKeyReadsBackAsTheSameChecksums) {
    const std::pair<int32_t, int32_t> pairs[] = {
        {0, 0}, {-1, 1}, {INT32_MIN, INT32_MAX}, {-559038737, 12345}};
    for (const auto& [movie, dictionary] : pairs) {
        std::string text = launcher::FormatHashKey(movie, dictionary);
        EXPECT_EQ(text.back(), '\n');
        std::optional<HashKey> key = ParseHashKey(text);
        ASSERT_TRUE(key) << text;
        EXPECT_TRUE(ChecksumMatches(key->movieChecksum, movie)) << text;
        EXPECT_TRUE(ChecksumMatches(key->dictionaryChecksum, dictionary)) << text;
    }
    EXPECT_EQ(launcher::FormatHashKey(-559038737, 7), "3735928559 7\n");
}

// A publisher writing the movie's CRC-32 as an unsigned number above INT32_MAX matches the
// movie on disk, whose checksum is a negative 32-bit int.
TEST(HashKey, UnsignedCrcMatchesTheMovieOnDisk) {
    launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
    testing_support::TempDir dir;
    std::string movie = "FWS movie ";
    uint32_t crc = 0;
    for (char c = 'a'; c <= 'z'; ++c) {  // find content whose CRC has the top bit set
        movie.back() = c;
        crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(movie.data()), movie.size()));
        if (crc > INT32_MAX) {
            break;
        }
    }
    ASSERT_GT(crc, static_cast<uint32_t>(INT32_MAX));
    testing_support::WriteFile(dir / "GameFrame.swf", movie);
    testing_support::WriteFile(dir / "hashdict.txt", "");

    std::optional<HashKey> key = ParseHashKey(std::to_string(crc) + " 0\r\n");
    ASSERT_TRUE(key);
    int32_t onDisk = launcher::ComputeChecksum(dir / "GameFrame.swf", nullptr, 0, false);
    EXPECT_LT(onDisk, 0);
    EXPECT_TRUE(ChecksumMatches(key->movieChecksum, onDisk));
    EXPECT_TRUE(
        ChecksumMatches(key->dictionaryChecksum,
                        launcher::ComputeChecksum(dir / "hashdict.txt", nullptr, 0, false)));
}

}  // namespace
