#pragma once

#include <cstdint>

namespace launcher {

// A read-only stream over a movie held in memory, in the layout the Flash control's stream
// loader expects: the word 0x55665566, the movie length, then the movie bytes (both words
// 32-bit little-endian). The stream neither copies nor owns the movie.
class FlashMemoryStream {
public:
    static constexpr int kOk = 0;     // S_OK
    static constexpr int kFalse = 1;  // S_FALSE: nothing left to read
    static constexpr uint32_t kSignature = 0x55665566;

    FlashMemoryStream(const unsigned char* data, uint32_t length) : data_(data), length_(length) {}

    // Copies up to count bytes of the stream from the current position into destination and
    // advances. The loader reads each header word with a 4-byte read at offset 0 and 4; those
    // two reads leave *read untouched. Any other read writes the count to *read (when given).
    // Answers kFalse, writing nothing, when no byte is left.
    int Read(void* destination, uint32_t count, uint32_t* read);

private:
    static constexpr uint64_t kHeaderSize = 8;

    const unsigned char* data_;
    uint32_t length_;
    uint64_t position_ = 0;  // in the presented stream, header included
};

}  // namespace launcher
