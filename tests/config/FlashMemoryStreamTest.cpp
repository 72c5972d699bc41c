#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/FlashMemoryStream.h"

namespace {

using launcher::FlashMemoryStream;

constexpr uint32_t kUntouched = 0xDEADBEEF;

std::vector<unsigned char> Movie(uint32_t size) {
    std::vector<unsigned char> movie(size);
    for (uint32_t i = 0; i < size; ++i) {
        movie[i] = static_cast<unsigned char>(i * 31 + i / 256);
    }
    return movie;
}

// What the loader must see: the signature, the length, the movie.
std::vector<unsigned char> Presented(const std::vector<unsigned char>& movie) {
    auto n = static_cast<uint32_t>(movie.size());
    std::vector<unsigned char> bytes = {0x66, 0x55, 0x66, 0x55};
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(n >> (8 * i)));
    }
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    return bytes;
}

// The loader's sequence: two 4-byte header reads that leave the read count alone, then
// 65536-byte blocks until S_FALSE; exactly the movie's bytes arrive, the last block ending
// at the movie's end.
TEST(FlashMemoryStream, LoaderReadsHeaderThenExactlyTheMovie) {
    for (uint32_t size : {0u, 1u, 8u, 1000u, 65536u, 65537u, 200000u}) {
        const std::vector<unsigned char> movie = Movie(size);
        FlashMemoryStream stream(movie.data(), size);

        unsigned char word[4];
        uint32_t read = kUntouched;
        ASSERT_EQ(stream.Read(word, 4, &read), FlashMemoryStream::kOk) << size;
        EXPECT_EQ(std::vector<unsigned char>(word, word + 4),
                  (std::vector<unsigned char>{0x66, 0x55, 0x66, 0x55}));
        ASSERT_EQ(stream.Read(word, 4, &read), FlashMemoryStream::kOk) << size;
        EXPECT_EQ(word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24,
                  size);
        EXPECT_EQ(read, kUntouched) << size;

        std::vector<unsigned char> received;
        std::vector<unsigned char> block(65536, 0xAA);
        int result;
        while ((result = stream.Read(block.data(), 65536, &read)) == FlashMemoryStream::kOk) {
            ASSERT_GT(read, 0u);
            ASSERT_LE(read, 65536u);
            received.insert(received.end(), block.begin(), block.begin() + read);
            ASSERT_LE(received.size(), movie.size()) << size;
        }
        EXPECT_EQ(result, FlashMemoryStream::kFalse) << size;
        EXPECT_EQ(received, movie) << size;
        // Past the end nothing more arrives and the destination stays as it was.
        std::fill(block.begin(), block.end(), 0xAA);
        EXPECT_EQ(stream.Read(block.data(), 10, nullptr), FlashMemoryStream::kFalse);
        EXPECT_EQ(block[0], 0xAA);
    }
}

// Any other read pattern, including reads that start or end inside the header, sees the
// same presented bytes and never anything beyond the movie.
TEST(FlashMemoryStream, OtherReadPatternsSeeThePresentedLayout) {
    const std::vector<unsigned char> movie = Movie(100);
    const std::vector<unsigned char> expected = Presented(movie);
    for (uint32_t step : {1u, 3u, 5u, 8u, 9u, 64u, 200u}) {
        FlashMemoryStream stream(movie.data(), 100);
        std::vector<unsigned char> received;
        std::vector<unsigned char> block(step);
        uint32_t read = 0;
        while (stream.Read(block.data(), step, &read) == FlashMemoryStream::kOk) {
            received.insert(received.end(), block.begin(), block.begin() + read);
            ASSERT_LE(received.size(), expected.size()) << step;
        }
        EXPECT_EQ(received, expected) << step;
    }
}

TEST(FlashMemoryStream, ReadOfNothingIsFalse) {
    const std::vector<unsigned char> movie = Movie(10);
    FlashMemoryStream stream(movie.data(), 10);
    uint32_t read = kUntouched;
    EXPECT_EQ(stream.Read(nullptr, 0, &read), FlashMemoryStream::kFalse);
    EXPECT_EQ(read, kUntouched);
    // The position did not move: the header still comes first.
    unsigned char word[4];
    ASSERT_EQ(stream.Read(word, 4, nullptr), FlashMemoryStream::kOk);
    EXPECT_EQ(word[0], 0x66);
}

}  // namespace
