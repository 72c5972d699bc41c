// The opening movie's commands, read from the request texts its calls produce.
#include <gtest/gtest.h>

#include "app/FrontEndCommand.h"

namespace {

using launcher::FrontEndCommand;
using launcher::ReadFrontEndCommand;
using Kind = FrontEndCommand::Kind;

// link stays 0 for every kind but kOpenLink.
struct Case {
    const char* request;
    Kind kind;
    int link = 0;
};

std::string Call(const std::string& name) {
    return "<invoke name=\"" + name +
           "\" returntype=\"xml\"><arguments><string>x</string>"
           "</arguments></invoke>";
}

TEST(FrontEndCommandTest, ReadsTheFunctionNameOfTheCall) {
    const Case cases[] = {
        {"!2", Kind::kOpenLink, 2}, {"!3", Kind::kOpenLink, 3}, {"!0", Kind::kNone},
        {"!9", Kind::kNone},        {"!", Kind::kNone},         {"!-1", Kind::kNone},
        {"quit", Kind::kQuit},      {"QUIT", Kind::kNone},      {"minimal", Kind::kMinimize},
        {"end", Kind::kEnd},        {"end ", Kind::kNone},      {"start", Kind::kNone},
    };
    for (const Case& c : cases) {
        // With 3 links, "!2" and "!3" open a link, while "!0", "!9", "!-1" and a bare "!" do
        // nothing; names match only exactly, so "QUIT" and "end " do nothing.
        const FrontEndCommand command = ReadFrontEndCommand(Call(c.request), 3);
        EXPECT_EQ(command.kind, c.kind) << c.request;
        EXPECT_EQ(command.link, c.link) << c.request;
    }
}

TEST(FrontEndCommandTest, OnlyTheFirstQuotedTextCounts) {
    EXPECT_EQ(ReadFrontEndCommand("<invoke name=quit>", 3).kind, Kind::kNone);
    EXPECT_EQ(ReadFrontEndCommand("no quotes at all", 3).kind, Kind::kNone);
    EXPECT_EQ(ReadFrontEndCommand("\"quit", 3).kind, Kind::kNone);
    // The first quoted text is "end", so the later name="quit" is never read.
    EXPECT_EQ(ReadFrontEndCommand("x=\"end\" name=\"quit\"", 3).kind, Kind::kEnd);
    // At most 63 characters of the name are looked at.
    EXPECT_EQ(ReadFrontEndCommand(Call("!" + std::string(61, ' ') + "2"), 3).link, 2);
    // Here "!", 62 blanks and "2" make 64 characters, so the digit falls past the 63 read and what
    // is left names no link; with 61 blanks, the blanks before the digit are passed over.
    EXPECT_EQ(ReadFrontEndCommand(Call("!" + std::string(62, ' ') + "2"), 3).kind, Kind::kNone);
}

}  // namespace
