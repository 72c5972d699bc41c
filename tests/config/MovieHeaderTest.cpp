// Which bytes pass for a whole Flash movie.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "config/MovieHeader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes value as four little-endian bytes starting at at; bytes must already be long enough, as
// nothing is resized here.
void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A plain movie: the header, a 400 x 300 stage (15-bit values), 24 frames a second, one frame,
// then tags of filler.
Bytes PlainMovie(size_t fillerTags = 200) {
    // The list holds 21 bytes; with 200 filler tags of 5 bytes and the 4 closing bytes the movie
    // is 21 + 1000 + 4 = 1025 bytes, the length the cases expect.
    Bytes movie = {'F',  'W',  'S',  10,   0,    0,    0,    0,    0x78, 0x00, 0x07,
                   0xd0, 0x00, 0x00, 0x17, 0x70, 0x00, 0x00, 0x18, 0x01, 0x00};
    for (size_t i = 0; i < fillerTags; ++i) {
        movie.insert(movie.end(), {0x43, 0x02, 0xff, 0xff, 0xff});  // SetBackgroundColor white
    }
    movie.insert(movie.end(), {0x40, 0x00, 0x00, 0x00});  // ShowFrame, End
    // The length field at offset 4 is written last, once the whole size is known.
    PutLe32(movie, 4, static_cast<uint32_t>(movie.size()));
    return movie;
}

Bytes Compressed(const Bytes& plain) {
    // Only the body after the 8-byte header is compressed; the header, length field included, is
    // copied unchanged, so it still states the plain size, 1025.
    uLongf size = compressBound(static_cast<uLong>(plain.size() - 8));
    Bytes movie(8 + size);
    std::copy(plain.begin(), plain.begin() + 8, movie.begin());
    movie[0] = 'C';
    EXPECT_EQ(
        compress(movie.data() + 8, &size, plain.data() + 8, static_cast<uLong>(plain.size() - 8)),
        Z_OK);
    // compress sets size to the bytes it wrote, and the vector is cut to them.
    movie.resize(8 + size);
    return movie;
}

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(MovieHeader, TellsWhyBytesAreNotAWholeMovie) {
    const Bytes plain = PlainMovie();
    const Bytes compressed = Compressed(plain);
    // The LZMA row is 57 bytes with a zero body; its cut-off message gives 17 + 40 = 57, the value
    // at offset 8 plus 17, as the length its header states.
    Bytes lzma(17 + 40, 0);
    lzma[0] = 'Z';
    lzma[1] = 'W';
    lzma[2] = 'S';
    lzma[3] = 13;
    PutLe32(lzma, 4, 5000);
    PutLe32(lzma, 8, 40);
    Bytes noVersion = plain;
    noVersion[3] = 0;
    Bytes longerThanSaid = plain;
    longerThanSaid.push_back(0);
    Bytes saysLonger = compressed;
    PutLe32(saysLonger, 4, static_cast<uint32_t>(plain.size() + 1));
    Bytes saysShorter = compressed;
    PutLe32(saysShorter, 4, static_cast<uint32_t>(plain.size() - 1));
    Bytes brokenStream = compressed;
    // Overwriting the first byte of the zlib stream, right after the 8-byte header, leaves a body
    // that does not inflate.
    brokenStream[8] = 0x00;
    const std::string text = "<html><body>Not found</body></html>";

    struct Case {
        const char* what;
        Bytes bytes;
        const char* problem;  // nullptr: a whole movie
    };
    // Half of 1025 is 512 by integer division, and one byte more than the stated length also
    // fails, so a plain movie must match its header exactly.
    const std::vector<Case> cases = {
        {"plain", plain, nullptr},
        {"zlib", compressed, nullptr},
        {"LZMA", lzma, nullptr},
        {"empty", {}, "it is 0 bytes, shorter than a movie's header"},
        {"text", Bytes(text.begin(), text.end()), "it does not start with FWS, CWS or ZWS"},
        {"version 0", noVersion, "its version is 0"},
        {"plain, cut off", Cut(plain, plain.size() / 2), "it is 512 bytes, its header says 1025"},
        {"plain, longer than its header says", longerThanSaid,
         "it is 1026 bytes, its header says 1025"},
        {"plain, only a header", Cut(PlainMovie(0), 8), "it is 8 bytes, its header says 25"},
        {"zlib, cut off", Cut(compressed, compressed.size() - 4),
         "its compressed body is cut off or broken"},
        {"zlib, header says longer", saysLonger, "it inflates to 1025 bytes, its header says 1026"},
        {"zlib, header says shorter", saysShorter,
         "it inflates to more than the 1024 bytes its header says"},
        {"zlib, not a zlib stream", brokenStream, "its compressed body is cut off or broken"},
        {"LZMA, cut off", Cut(lzma, 30), "it is 30 bytes, its header says 57"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A nullopt result means the bytes pass; value_or turns an unexpected pass into "(none)"
        // so the mismatch shows.
        const std::optional<std::string> problem = launcher::MovieHeaderProblem(c.bytes);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            EXPECT_EQ(problem.value_or("(none)"), c.problem);
        }
    }
}

}  // namespace
