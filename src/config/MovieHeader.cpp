#include "config/MovieHeader.h"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace launcher {
namespace {

constexpr size_t kHeaderSize = 8;
// The LZMA header adds its compressed length and the coder's five property bytes.
constexpr size_t kLzmaHeaderSize = kHeaderSize + 4 + 5;
// The frame header at its largest: a rectangle of four 31-bit values, frame rate and count.
constexpr size_t kLargestFrameHeader = 17 + 4;

uint32_t ReadLe32(std::span<const unsigned char> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The size of the frame header that starts with this byte (the rectangle's bit width is its
// first five bits).
size_t FrameHeaderSize(unsigned char first) {
    const size_t bits = 5 + 4 * static_cast<size_t>(first >> 3);
    return (bits + 7) / 8 + 4;
}

// Inflates the zlib stream in body through a small buffer, keeping only its first bytes in
// start; the number of bytes it inflates to (stopping once past limit), or nothing when the
// stream is broken or ends early.
std::optional<uint64_t> InflatedSize(std::span<const unsigned char> body, uint64_t limit,
                                     std::span<unsigned char> start) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = const_cast<Bytef*>(body.data());
    stream.avail_in = static_cast<uInt>(body.size());
    std::array<unsigned char, 16384> buffer{};
    int result = Z_OK;
    while (result == Z_OK && stream.total_out <= limit) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const uLong before = stream.total_out;
        result = inflate(&stream, Z_NO_FLUSH);
        for (uLong i = before; i < stream.total_out && i < start.size(); ++i) {
            start[i] = buffer[i - before];
        }
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0) {
            result = Z_BUF_ERROR;  // the input ended inside the stream
        }
    }
    const uint64_t size = stream.total_out;
    inflateEnd(&stream);
    if (size > limit) {
        return size;
    }
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    return size;
}

}  // namespace

std::optional<std::string> MovieHeaderProblem(std::span<const unsigned char> bytes) {
    if (bytes.size() < kHeaderSize) {
        return "it is " + std::to_string(bytes.size()) + " bytes, shorter than a movie's header";
    }
    const std::string signature(reinterpret_cast<const char*>(bytes.data()), 3);
    if (signature != "FWS" && signature != "CWS" && signature != "ZWS") {
        return "it does not start with FWS, CWS or ZWS";
    }
    if (bytes[3] == 0) {
        return "its version is 0";
    }
    const uint32_t length = ReadLe32(bytes, 4);
    const std::string size = std::to_string(bytes.size());
    if (signature == "FWS") {
        if (bytes.size() != length) {
            return "it is " + size + " bytes, its header says " + std::to_string(length);
        }
        if (bytes.size() == kHeaderSize ||
            kHeaderSize + FrameHeaderSize(bytes[kHeaderSize]) > bytes.size()) {
            return "its frame header is cut off";
        }
        return std::nullopt;
    }
    if (signature == "ZWS") {
        if (bytes.size() < kLzmaHeaderSize) {
            return "it is " + size + " bytes, shorter than a compressed movie's header";
        }
        const uint64_t whole = kLzmaHeaderSize + uint64_t{ReadLe32(bytes, kHeaderSize)};
        if (bytes.size() != whole) {
            return "it is " + size + " bytes, its header says " + std::to_string(whole);
        }
        return std::nullopt;
    }
    // The header's length is the inflated movie's: the whole body is inflated to compare.
    if (length < kHeaderSize) {
        return "its header says " + std::to_string(length) + " bytes, shorter than its header";
    }
    std::array<unsigned char, kLargestFrameHeader> start{};
    const std::optional<uint64_t> inflated =
        InflatedSize(bytes.subspan(kHeaderSize), length - kHeaderSize, start);
    if (!inflated) {
        return "its compressed body is cut off or broken";
    }
    if (kHeaderSize + *inflated > length) {
        return "it inflates to more than the " + std::to_string(length) + " bytes its header says";
    }
    if (kHeaderSize + *inflated < length) {
        return "it inflates to " + std::to_string(kHeaderSize + *inflated) +
               " bytes, its header says " + std::to_string(length);
    }
    if (*inflated == 0 || FrameHeaderSize(start[0]) > *inflated) {
        return "its frame header is cut off";
    }
    return std::nullopt;
}

}  // namespace launcher
