#include "support/SafeText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ostlib::SafeText;

// Control characters that could end a line or drive a terminal are written as \xNN; other
// text, non-ASCII included, stays as it is.
TEST(SafeText, WritesControlCharactersAsCodes) {
    const struct {
        std::string text;
        std::string safe;
    } cases[] = {
        {"plain text, 中文 and é", "plain text, 中文 and é"},
        {"line\r\nFAKE", "line\\x0D\\x0AFAKE"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"tab\there, nul", "tab\\x09here, nul"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"del\x7f", "del\\x7F"},
        {"c1 csi \xc2\x9b"
         "31m",
         "c1 csi \\x9B31m"},  // U+009B, a terminal's one-byte CSI
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeText(c.text), c.safe) << c.safe;
    }
    EXPECT_EQ(SafeText(std::wstring_view(L"a\nb")), L"a\\x0Ab");
}

// Secrets are masked wherever they appear, a secret inside a longer one included; values
// shorter than kShortestSecret are never secrets.
TEST(SafeText, MasksEverySecretItWasGiven) {
    ostlib::AddSecret("TICKET-abcdef-0001");
    ostlib::AddSecret("abcdef-0001");
    ostlib::AddSecret("short");
    ostlib::AddQuerySecrets(
        "http://game.test/play?user=demo&ticket=QUERYTICKET42&sid=SESS10NVALUE#x=FRAGMENTVALUE");
    ostlib::AddQuerySecrets("token=VARIABLETOKEN7&port=27001");
    const struct {
        std::string text;
        std::string safe;
    } cases[] = {
        {"GET /a?t=TICKET-abcdef-0001 and TICKET-abcdef-0001", "GET /a?t=*** and ***"},
        {"inner abcdef-0001.", "inner ***."},
        {"short words and demo stay", "short words and demo stay"},
        {"QUERYTICKET42/SESS10NVALUE", "***/***"},
        {"FRAGMENTVALUE", "FRAGMENTVALUE"},
        {"VARIABLETOKEN7 on 27001", "*** on 27001"},
        {"QUERYTICKET42\r\n", "***\\x0D\\x0A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeText(c.text), c.safe) << c.text;
    }
}

}  // namespace
