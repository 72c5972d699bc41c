/*
 * Tests how LauncherConfig reads an INI document: each case parses text with ParseIniDocument,
 * loads it through LoadConfig with a presenter that records messages, and checks the fields
 * directly or through a dump made by Visit. The dump walks the same visitor callbacks the config
 * uses to report its keys in load order, so one string comparison covers every key, default and
 * list at once. Further cases pin the fatal checks on aesKey and linkCount, the path checks on
 * spid, swf and hashdicttxt, the cuts to field widths, and the ReadDecimal, GetText and GetInt
 * helpers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/LauncherConfig.h"
#include "config/RecordingPresenter.h"

namespace {

using launcher::LauncherConfig;

// What one load left behind: LoadConfig's result, every message the presenter got as "caption:
// text", and the config as it stands, also when loading failed.
struct Loaded {
    bool ok = false;
    std::vector<std::string> messages;
    LauncherConfig config;
};

// Marks the test failed, without stopping it, when the text does not parse, then loads a fresh
// LauncherConfig from the document; a failed load still hands back the partly filled config for
// checks.
Loaded Load(const std::string& text) {
    CSimpleIniA document;
    EXPECT_TRUE(launcher::ParseIniDocument(text, document));
    config_test::RecordingPresenter presenter;
    Loaded loaded;
    loaded.ok = loaded.config.LoadConfig(document, presenter);
    loaded.messages = presenter.messages;
    return loaded;
}

// Writes the visited configuration as one line per key, lists and sections in brackets.
class DumpVisitor : public launcher::ConfigVisitor {
public:
    void OnText(std::string_view key, const std::string& value) override {
        Line(std::string(key) + "=\"" + value + "\"");
    }
    void OnInt(std::string_view key, int value) override {
        Line(std::string(key) + "=" + std::to_string(value));
    }
    void OnIntList(std::string_view name, std::span<const int> values) override {
        std::string line = std::string(name) + "=[";
        for (const int& value : values) {
            // The comma is left out after the element whose address is that of back(), the last
            // one; an empty span never enters the loop, so back() is never called on it.
            line += std::to_string(value) + (&value == &values.back() ? "" : ",");
        }
        Line(line + "]");
    }
    void OnTextList(std::string_view name, std::span<const std::string> values) override {
        std::string line = std::string(name) + "=[";
        for (const std::string& value : values) {
            line += "\"" + value + "\"" + (&value == &values.back() ? "" : ",");
        }
        Line(line + "]");
    }
    void OnBeginSections(std::string_view name) override { Line(std::string(name) + ":["); }
    void OnBeginEntry() override { Line("{"); }
    void OnEndEntry() override { Line("}"); }
    void OnEndSections() override { Line("]"); }

    // Grows by one line per callback, in the order Visit makes them; Dump returns it whole.
    std::string text;

private:
    void Line(const std::string& line) { text += line + "\n"; }
};

std::string Dump(const LauncherConfig& config) {
    DumpVisitor visitor;
    config.Visit(visitor);
    return visitor.text;
}

// The smallest file that loads shows every key with its default, in load order.
TEST(LauncherConfig, EveryKeyHasItsDefault) {
    // linkCount=1 is the least a file needs to load: FatalChecks shows that 0 or a missing count
    // fails.
    Loaded loaded = Load("[global]\nlinkCount=1\n");
    ASSERT_TRUE(loaded.ok);
    EXPECT_TRUE(loaded.messages.empty());
    // linkCount=1 gives one link entry with url "_blank" and zeros, while counts of 0 give empty
    // menu, gamePic and gamebutton lists; tipmsg lists five texts even when none is given.
    EXPECT_EQ(Dump(loaded.config), R"(gameheader=""
linkCount=1
minGameWidth=800
minGameHeight=600
edgeImage=[9,9,9,9,9,9,9,9]
titleColor=16777215
title=""
firstUrl=""
BoRegedit=0
BoLihk=0
notityTitle=""
notifyCloseTitle=""
initname=""
suffix="cbp,swf,zip,txt,dat"
from=""
clearFlashTitle=""
clearFlashMsg=""
closeMsg=""
versionUrl=""
exeUrl=""
server=""
version=""
spid="tarn_vuq"
hashkey="hashkey.txt"
hashdicttxt="hashdict.txt"
hashdictzip="hashdict.zip"
BoPlaySwf=0
swf="GameFrame.swf"
aesKey="PLUXoriswent.qkb"
port=80
menuCount=0
logintexts=""
loginTextX=0
loginTextY=0
logx=0
logy=0
titlex=0
titley=0
titleWidth=0
titleHeight=0
connectPort=0
updatePublicKey=""
ipEchoUrl=""
tipmsg=["","","","",""]
link:[
{
url="_blank"
x=0
y=0
width=0
height=0
type=0
}
]
menu:[
]
picCount=0
gamePic:[
]
gameButtonCount=0
gamebutton:[
]
)");
}

// Every numbered section kind with its keys in order; missing sections give defaults.
TEST(LauncherConfig, NumberedSectionsBecomeLists) {
    // Each count, not the sections present, sets a list's length: a missing numbered section such
    // as [link1] or [menu2] gives an entry of defaults.
    Loaded loaded = Load(R"([global]
linkCount=2
menuCount=2
picCount=1
gameButtonCount=2
[link2]
url=http://example.com/pay
x=10
y=20
width=300
height=200
type=4
[menu1]
title=清除缓存
type=3
[gamePic1]
x=1
y=2
width=3
height=4
interval=5
count=6
[gamebutton2]
x=7
y=8
type=9
image=10
color=255
title=充值
url=http://example.com/
tips=tip
)");
    ASSERT_TRUE(loaded.ok);
    const LauncherConfig& c = loaded.config;
    ASSERT_EQ(c.links.size(), 2u);
    EXPECT_EQ(c.links[0].url, "_blank");
    EXPECT_EQ(c.links[1].url, "http://example.com/pay");
    EXPECT_EQ(c.links[1].height, 200);
    EXPECT_EQ(c.links[1].type, 4);
    ASSERT_EQ(c.menus.size(), 2u);  // only [menu1] exists
    EXPECT_EQ(c.menus[0].title, "清除缓存");
    EXPECT_EQ(c.menus[1].title, "");
    EXPECT_EQ(c.menus[1].type, 0);
    ASSERT_EQ(c.gamePics.size(), 1u);
    EXPECT_EQ(c.gamePics[0].count, 6);
    ASSERT_EQ(c.gameButtons.size(), 2u);
    // A button whose section is missing takes 16777215 as its color, the same default as
    // titleColor.
    EXPECT_EQ(c.gameButtons[0].color, 16777215);
    EXPECT_EQ(c.gameButtons[1].tips, "tip");

    // Only the gamePic and gamebutton pieces are searched for, each from its name to its closing
    // bracket, so the order of their keys is checked as well.
    std::string dump = Dump(c);
    EXPECT_NE(dump.find(R"(gamePic:[
{
x=1
y=2
width=3
height=4
interval=5
count=6
}
])"),
              std::string::npos);
    EXPECT_NE(dump.find(R"(gamebutton:[
{
x=0
y=0
type=0
image=0
color=16777215
title=""
url=""
tips=""
}
{
x=7
y=8
type=9
image=10
color=255
title="充值"
url="http://example.com/"
tips="tip"
}
])"),
              std::string::npos);
}

// Each row loads its own text, which must load with no message, then checks fields; together the
// rows pin how values, keys, sections and lines are read.
TEST(LauncherConfig, ReadsValuesTheWayTheFileWritesThem) {
    const std::string g = "[global]\nlinkCount=1\n";
    const struct {
        const char* name;
        std::string text;
        std::function<void(const LauncherConfig&)> check;
    } cases[] = {
        {"port missing", g, [](auto& c) { EXPECT_EQ(c.port, 80); }},
        {"port empty", g + "port=\n", [](auto& c) { EXPECT_EQ(c.port, 0); }},
        {"port not a number", g + "port=http\n", [](auto& c) { EXPECT_EQ(c.port, 0); }},
        {"text empty is not its default", g + "spid=\nsuffix=\n",
         [](auto& c) {
             // An empty value counts as given, so it replaces the spid and suffix defaults; only a
             // missing key gives the default.
             EXPECT_EQ(c.spid, "");
             EXPECT_EQ(c.suffix, "");
         }},
        {"one edge picture given", g + "edgeImage1=3\nedgeImage8=4\n",
         [](auto& c) {
             // edgeImage1 to edgeImage8 fill indexes 0 to 7; the six not given keep 9.
             EXPECT_EQ(c.edgeImage, (std::array<int, 8>{3, 9, 9, 9, 9, 9, 9, 4}));
         }},
        {"a semicolon after a value belongs to it",
         g + "minGameWidth=1370 ;width\n" + "suffix=swf,zip ; the packed types\n",
         [](auto& c) {
             // The number is read up to the first character that is no digit, so 1370 remains; the
             // text keeps everything after "=", the semicolon included.
             EXPECT_EQ(c.minGameWidth, 1370);
             EXPECT_EQ(c.suffix, "swf,zip ; the packed types");
         }},
        {"blanks around keys and values", "[global]\n  linkCount  =  1  \n  title =  a b  \n",
         [](auto& c) { EXPECT_EQ(c.title, "a b"); }},
        {"keys and sections in other capitals",
         "[GLOBAL]\nLINKCOUNT=1\nGAMEBUTTONCOUNT=1\nTitle=T\n[GameButton1]\nURL=u\n",
         [](auto& c) {
             // Section and key names match whatever their capitals: [GLOBAL], LINKCOUNT and
             // [GameButton1] are all found.
             EXPECT_EQ(c.linkCount, 1);
             EXPECT_EQ(c.title, "T");
             ASSERT_EQ(c.gameButtons.size(), 1u);
             EXPECT_EQ(c.gameButtons[0].url, "u");
         }},
        {"byte order mark", "\xEF\xBB\xBF[global]\nlinkCount=1\ntitle=有标记\n",
         [](auto& c) { EXPECT_EQ(c.title, "有标记"); }},
        {"Windows line ends", "[global]\r\nlinkCount=1\r\ntitle=crlf\r\n",
         [](auto& c) { EXPECT_EQ(c.title, "crlf"); }},
        {"comments", g + "; title=semicolon\n# title=hash\n  ;title=indented\n",
         [](auto& c) { EXPECT_EQ(c.title, ""); }},
        {"a later line replaces an earlier one", g + "title=first\ntitle=second\n",
         [](auto& c) { EXPECT_EQ(c.title, "second"); }},
        {"keys of another section do not count", "[global]\nlinkCount=1\n[other]\nport=1\n",
         [](auto& c) { EXPECT_EQ(c.port, 80); }},
        {"a value of 200 bytes keeps 127", g + "title=" + std::string(200, 't') + "\n",
         [](auto& c) { EXPECT_EQ(c.title, std::string(127, 't')); }},
        {"a cut may end inside a character", g + "spid=" + std::string(18, 's') + "启\n",
         [](auto& c) { EXPECT_EQ(c.spid, std::string(18, 's') + "\xE5"); }},
        {"tip texts have no limit", g + "tipmsg2=" + std::string(5000, 'm') + "\n",
         [](auto& c) {
             // tipmsg2 fills index 1 and keeps all 5000 bytes, unlike the cut text fields;
             // tipmsg1, not given, stays empty.
             EXPECT_EQ(c.tipmsg[1].size(), 5000u);
             EXPECT_EQ(c.tipmsg[0], "");
         }},
        {"a count far too large", "[global]\nlinkCount=2000000000\n[link1024]\nurl=last\n",
         [](auto& c) {
             // linkCount keeps the number as read, but at most 1024 link entries are made, and
             // [link1024] fills the last of them.
             EXPECT_EQ(c.linkCount, 2000000000);
             ASSERT_EQ(c.links.size(), 1024u);
             EXPECT_EQ(c.links.back().url, "last");
         }},
        {"a negative count reads nothing", g + "menuCount=-3\n",
         [](auto& c) { EXPECT_TRUE(c.menus.empty()); }},
    };
    // SCOPED_TRACE puts the row's name on every failure reported inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = Load(c.text);
        ASSERT_TRUE(loaded.ok);
        EXPECT_TRUE(loaded.messages.empty());
        c.check(loaded.config);
    }
}

// Rows pair a BoLihk text with IsSet() and the stored number: the number is read like ReadDecimal,
// so "1abc" gives 1, and IsSet() is true for the positive numbers and false for 0 and -1.
TEST(LauncherConfig, FlagIsSetByOneOrMore) {
    const struct {
        const char* value;
        bool set;
        int number;
    } cases[] = {
        {"1", true, 1},    {"2", true, 2},    {"7", true, 7}, {"0", false, 0},
        {"-1", false, -1}, {"yes", false, 0}, {"", false, 0}, {"1abc", true, 1},
    };
    for (const auto& c : cases) {
        Loaded loaded = Load(std::string("[global]\nlinkCount=1\nBoLihk=") + c.value + "\n");
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.config.BoLihk.IsSet(), c.set) << c.value;
        EXPECT_EQ(loaded.config.BoLihk.value, c.number) << c.value;
    }
}

// Every text field keeps at most its width minus one byte.
TEST(LauncherConfig, TextsAreCutToTheirFieldWidth) {
    // Each key's field width; the stored text holds at most width - 1 bytes, so spid, 20 wide,
    // keeps 19.
    const std::map<std::string, std::size_t> widths = {
        {"gameheader", 64},       {"title", 128},          {"firstUrl", 128},   {"notityTitle", 64},
        {"notifyCloseTitle", 64}, {"initname", 64},        {"suffix", 48},      {"from", 64},
        {"clearFlashTitle", 64},  {"clearFlashMsg", 128},  {"closeMsg", 64},    {"versionUrl", 128},
        {"exeUrl", 128},          {"server", 64},          {"version", 64},     {"spid", 20},
        {"hashkey", 32},          {"hashdicttxt", 32},     {"hashdictzip", 32}, {"swf", 32},
        {"logintexts", 64},       {"updatePublicKey", 64},
    };
    // 300 bytes are more than any width here, so every field gets cut.
    const std::string longValue(300, 'v');
    // The counts of 1 make [link1], [menu1] and [gamebutton1] be read, so their texts are cut too.
    std::string text = "[global]\nlinkCount=1\nmenuCount=1\ngameButtonCount=1\n";
    for (const auto& [key, width] : widths) {
        text += key + "=" + longValue + "\n";
    }
    text += "[link1]\nurl=" + longValue + "\n[menu1]\ntitle=" + longValue + "\n";
    text +=
        "[gamebutton1]\ntitle=" + longValue + "\nurl=" + longValue + "\ntips=" + longValue + "\n";
    Loaded loaded = Load(text);
    ASSERT_TRUE(loaded.ok);

    // Records the lengths of texts outside the lists only: menu and gamebutton entries also have a
    // "title", which would otherwise overwrite the length of the global one.
    struct Lengths : launcher::ConfigVisitor {
        void OnText(std::string_view key, const std::string& value) override {
            if (!inSections) {
                found[std::string(key)] = value.size();
            }
        }
        void OnBeginSections(std::string_view) override { inSections = true; }
        void OnEndSections() override { inSections = false; }
        std::map<std::string, std::size_t> found;
        bool inSections = false;
    } lengths;
    loaded.config.Visit(lengths);
    for (const auto& [key, width] : widths) {
        // A key the visitor never reported reads as 0 through operator[] and so fails this check.
        EXPECT_EQ(lengths.found[key], width - 1) << key;
    }
    const LauncherConfig& c = loaded.config;
    // Texts in the lists have their own widths: 255 bytes are kept of a link or button url, and 31
    // of a menu or button title or a button's tips.
    EXPECT_EQ(c.links[0].url.size(), 255u);
    EXPECT_EQ(c.menus[0].title.size(), 31u);
    EXPECT_EQ(c.gameButtons[0].title.size(), 31u);
    EXPECT_EQ(c.gameButtons[0].url.size(), 255u);
    EXPECT_EQ(c.gameButtons[0].tips.size(), 31u);
}

// The two checks that end the start-up; nothing after "aesKey" is read when it fails.
TEST(LauncherConfig, FatalChecks) {
    // Keys that come after aesKey in load order; when the key check fails, port stays 0, neither
    // 8080 nor the default 80, and tipmsg1 stays empty.
    const std::string after = "port=8080\ntipmsg1=tip\nmenuCount=1\n[link1]\nurl=u\n";
    const struct {
        const char* name;
        std::string text;
        bool ok;
        std::vector<std::string> messages;
        bool readPastAesKey;
    } cases[] = {
        {"default key", "[global]\nlinkCount=1\n" + after, true, {}, true},
        {"16 bytes", "[global]\nlinkCount=1\naesKey=0123456789abcdef\n" + after, true, {}, true},
        {"15 bytes",
         "[global]\nlinkCount=1\naesKey=0123456789abcde\n" + after,
         false,
         {"load fail: len error"},
         false},
        {"17 bytes",
         "[global]\nlinkCount=1\naesKey=0123456789abcdefg\n" + after,
         false,
         {"load fail: len error"},
         false},
        {"empty",
         "[global]\nlinkCount=1\naesKey=\n" + after,
         false,
         {"load fail: len error"},
         false},
        {"40 bytes, cut to 31",
         "[global]\nlinkCount=1\naesKey=" + std::string(40, 'k') + "\n",
         false,
         {"load fail: len error"},
         false},
        {"linkCount 0", "[global]\nlinkCount=0\n" + after, false, {}, true},
        {"linkCount missing", "[global]\n" + after, false, {}, true},
        {"linkCount negative", "[global]\nlinkCount=-1\n" + after, false, {}, true},
        {"no global section", "[link1]\nurl=u\n", false, {}, true},
        {"empty file", "", false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = Load(c.text);
        // A linkCount of 0 or below, a missing one, and a file without [global] fail without any
        // message, yet read past aesKey, so port is 80 or 8080.
        EXPECT_EQ(loaded.ok, c.ok);
        EXPECT_EQ(loaded.messages, c.messages);
        if (c.readPastAesKey) {
            EXPECT_NE(loaded.config.port, 0);
        } else {
            EXPECT_EQ(loaded.config.port, 0);
            EXPECT_EQ(loaded.config.tipmsg[0], "");
        }
        // Sections are read only once both checks have passed.
        EXPECT_EQ(loaded.config.links.empty(), !c.ok);
    }
}

// Values that become paths on disk may not lead out of their folder; harmless ones keep the
// cut to their width.
TEST(LauncherConfig, PathsThatWouldLeaveTheirFolderAreRefused) {
    // Rows with a why must fail with exactly one message naming the key; "..hidden" shows that
    // only a whole ".." component is refused, and 30 bytes of spid are cut to 19 and still load.
    const struct {
        const char* key;
        std::string value;
        const char* why;     // null: loads
        const char* stored;  // the value kept when it loads
    } cases[] = {
        {"spid", "../../../x", "has a \"..\" component", nullptr},
        {"spid", "/tmp/x", "is an absolute path", nullptr},
        {"spid", "\\\\server\\share", "is an absolute path", nullptr},
        {"spid", "C:\\Games", "is an absolute path", nullptr},
        {"spid", "games\\..\\..\\x", "has a \"..\" component", nullptr},
        // The check applies to the value as stored: cut to 19 bytes, this ends in "..".
        {"spid", std::string(16, 'a') + "/..x", "has a \"..\" component", nullptr},
        {"swf", "../../x.swf", "has a \"..\" component", nullptr},
        {"swf", "movies/../../x.swf", "has a \"..\" component", nullptr},
        {"hashdicttxt", "../hashdict.txt", "has a \"..\" component", nullptr},
        {"hashdicttxt", "/etc/hashdict.txt", "is an absolute path", nullptr},
        {"spid", "games/tarn", nullptr, "games/tarn"},
        {"spid", "..hidden", nullptr, "..hidden"},
        {"spid", std::string(30, 's'), nullptr, "sssssssssssssssssss"},
        {"swf", "movies/Game.swf", nullptr, "movies/Game.swf"},
        {"hashdicttxt", "./hashdict.txt", nullptr, "./hashdict.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Loaded loaded = Load("[global]\nlinkCount=1\n" + std::string(c.key) + "=" + c.value + "\n");
        EXPECT_EQ(loaded.ok, c.why == nullptr);
        if (c.why == nullptr) {
            EXPECT_TRUE(loaded.messages.empty());
            // Chooses the field the row's key names; every row uses spid, swf or hashdicttxt.
            std::string stored = c.key == std::string("spid")  ? loaded.config.spid
                                 : c.key == std::string("swf") ? loaded.config.swf
                                                               : loaded.config.hashdicttxt;
            EXPECT_EQ(stored, c.stored);
            continue;
        }
        ASSERT_EQ(loaded.messages.size(), 1u);
        const std::string& message = loaded.messages[0];
        EXPECT_NE(message.find("\"" + std::string(c.key) + "\" is "), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        // A refused path stops the load before the sections are read, so no link entry exists even
        // though linkCount is 1.
        EXPECT_TRUE(loaded.config.links.empty());
    }
}

// One config and one document loaded twice: links shrink from 3 entries to 1 and menus from 2 to
// none, so neither the lists nor the keys of the first document carry over into the second load.
TEST(LauncherConfig, LoadingAgainEmptiesTheLists) {
    CSimpleIniA document;
    config_test::RecordingPresenter presenter;
    LauncherConfig config;
    ASSERT_TRUE(launcher::ParseIniDocument("[global]\nlinkCount=3\nmenuCount=2\n", document));
    ASSERT_TRUE(config.LoadConfig(document, presenter));
    ASSERT_TRUE(launcher::ParseIniDocument("[global]\nlinkCount=1\n", document));
    ASSERT_TRUE(config.LoadConfig(document, presenter));
    EXPECT_EQ(config.links.size(), 1u);
    EXPECT_TRUE(config.menus.empty());
}

// ReadDecimal skips leading blanks, takes one sign that a digit must follow at once, reads decimal
// digits up to the first other character (so "0x1F" stops at x and "0016" is 16), and clamps
// values past the int range to INT_MAX or INT_MIN.
TEST(ReadDecimal, ReadsLikeAtoi) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  \t42", 42},
        {"+7", 7},
        {"-17", -17},
        {"1370 ;width", 1370},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {" - 3", 0},
        {"0x1F", 0},
        {"0016", 16},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher::ReadDecimal(c.text), c.value) << '"' << c.text << '"';
    }
}

// GetText returns its default only when the section or key is missing, and an empty value gives an
// empty text; GetInt finds "S" and "N" whatever their capitals, reads " 5x" as 5, gives 0 for an
// empty value and its default for a missing key.
TEST(GetText, DefaultOnlyForAMissingKey) {
    CSimpleIniA document;
    ASSERT_TRUE(launcher::ParseIniDocument("[s]\nempty=\nn= 5x\n", document));
    EXPECT_EQ(launcher::GetText(document, "s", "empty", "d"), "");
    EXPECT_EQ(launcher::GetText(document, "s", "missing", "d"), "d");
    EXPECT_EQ(launcher::GetText(document, "other", "empty", "d"), "d");
    EXPECT_EQ(launcher::GetInt(document, "S", "N", 9), 5);
    EXPECT_EQ(launcher::GetInt(document, "s", "empty", 9), 0);
    EXPECT_EQ(launcher::GetInt(document, "s", "missing", 9), 9);
}

}  // namespace
