#include "config/FlashMemoryStream.h"

#include <algorithm>
#include <cstring>

namespace launcher {

int FlashMemoryStream::Read(void* destination, uint32_t count, uint32_t* read) {
    const bool headerWord = count == 4 && (position_ == 0 || position_ == 4);
    const uint64_t size = kHeaderSize + length_;
    const uint64_t n = std::min<uint64_t>(count, size - std::min(position_, size));
    if (n == 0) {
        return kFalse;
    }
    auto* out = static_cast<unsigned char*>(destination);
    uint64_t done = 0;
    // The header is served byte by byte from its presented form, so that any read starting
    // inside it gets the right bytes.
    const uint32_t header[2] = {kSignature, length_};
    for (; done < n && position_ < kHeaderSize; ++done, ++position_) {
        out[done] = static_cast<unsigned char>(header[position_ / 4] >> (8 * (position_ % 4)));
    }
    if (done < n) {
        std::memcpy(out + done, data_ + (position_ - kHeaderSize), n - done);
        position_ += n - done;
    }
    if (read != nullptr && !headerWord) {
        *read = static_cast<uint32_t>(n);
    }
    return kOk;
}

}  // namespace launcher
