// A packet payload read field by field, as the commands read theirs, but in any order and into
// buffers of any size. The first input byte says how many of the following bytes are fields;
// each field byte chooses an integer or a text and the text's buffer; the rest is the payload.
//
// Every read takes exactly what the wire format gives it (an integer's 4 bytes, a text's count,
// its bytes and its 0 byte, each cut at the end of the payload), and a text arrives whole up to
// its buffer's capacity - 1 bytes, terminated, with nothing written past its terminator.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "server/SessionServer.h"

namespace {

using launcher::PacketReader;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Buffer sizes of the reads: none, room for the terminator only, small ones, the commands' own
// buffers, and one that takes any protocol string whole.
constexpr size_t kCapacities[] = {
    0, 1, 2, 16, launcher::kRequestTextBufferBytes, launcher::kAddressBufferBytes, 65536,
};
constexpr size_t kCapacityCount = sizeof kCapacities / sizeof kCapacities[0];
// Bytes behind a text's terminator that are checked to be untouched.
constexpr size_t kCheckedTail = 64;
constexpr char kUntouched = '\xA5';

// One buffer per capacity, made once and exactly that large, so that a write past its end
// is caught.
char* Buffer(size_t index) {
    static std::unique_ptr<char[]> buffers[kCapacityCount];
    if (!buffers[index]) {
        buffers[index] = std::make_unique<char[]>(kCapacities[index]);
    }
    return buffers[index].get();
}

uint32_t LittleEndian(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t fieldCount = std::min<size_t>(data[0], size - 1);
    const uint8_t* fields = data + 1;
    // The payload runs to the end of the input, so that a read past it is caught.
    const uint8_t* payload = fields + fieldCount;
    const size_t payloadSize = size - 1 - fieldCount;
    PacketReader reader(reinterpret_cast<const char*>(payload), payloadSize);
    Check(reader.Remaining() == payloadSize);

    for (size_t f = 0; f < fieldCount; ++f) {
        const size_t before = reader.Remaining();
        const uint8_t* at = payload + (payloadSize - before);
        const uint8_t kind = fields[f] % (kCapacityCount + 1);
        if (kind == 0) {
            const size_t taken = std::min<size_t>(before, 4);
            Check(static_cast<uint32_t>(reader.ReadInt32()) == LittleEndian(at, taken));
            Check(reader.Remaining() == before - taken);
            continue;
        }

        const size_t capacity = kCapacities[kind - 1];
        char* destination = Buffer(kind - 1);
        const size_t checked = std::min(capacity, kCheckedTail);
        std::memset(destination, kUntouched, checked);
        size_t copied = 12345;
        const bool wantCopied = (fields[f] & 0x80) == 0;
        const uint16_t count =
            reader.ReadString(destination, capacity, wantCopied ? &copied : nullptr);

        const size_t after = reader.Remaining();
        Check(after <= before);
        const uint16_t expectedCount = before >= 2 ? static_cast<uint16_t>(LittleEndian(at, 2)) : 0;
        Check(count == expectedCount);
        // The count, the text and its 0 byte, as far as the payload goes.
        Check(before - after == std::min<size_t>(before, size_t{count} + 3));

        const size_t arrived = before >= 2 ? std::min<size_t>(count, before - 2) : 0;
        const size_t expectedCopied = capacity == 0 ? 0 : std::min(arrived, capacity - 1);
        if (wantCopied) {
            Check(copied == expectedCopied);
        }
        if (capacity > 0) {
            Check(expectedCopied == 0 || std::memcmp(destination, at + 2, expectedCopied) == 0);
            Check(destination[expectedCopied] == '\0');
            for (size_t i = expectedCopied + 1; i < checked; ++i) {
                Check(destination[i] == kUntouched);
            }
        }
    }
    return 0;
}
