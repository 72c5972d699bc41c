/*
 * Tests for the code that reads and writes the XML call texts passed between the launcher and the
 * movie player. ParsePageRequest turns a JsCallClient request into its non-empty string values, or
 * nullopt when the request is rejected. ReadPageNumber reads a command number. The Build functions
 * write ClientCallJs and _InitGameParams call texts. Receive parses a built text with tinyxml2 as
 * the movie player would, so most tests compare values after entity decoding; only
 * CallTextsAreExactAndCompact compares exact bytes.
 */
#include "app/InvokeXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using launcher::BuildClientCall;
using launcher::BuildInitGameParams;
using launcher::BuildPageEvent;
using launcher::ParsePageRequest;
using Values = std::vector<std::string>;

// Wraps argument elements in a JsCallClient invoke that carries returntype="xml", so each case
// varies only what sits inside arguments.
std::string Request(const std::string& arguments) {
    return "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>" + arguments +
           "</arguments></invoke>";
}

// What the movie player hands the movie for a call text: the function's name and its string
// values, entities decoded. Empty when the text is no call.
struct ReceivedCall {
    std::string function;
    Values values;
    bool operator==(const ReceivedCall&) const = default;
};

// A text that does not parse gives a default ReceivedCall, with no function and no values. No
// expected value in these tests equals that.
ReceivedCall Receive(const std::string& call) {
    tinyxml2::XMLDocument document;
    if (document.Parse(call.c_str(), call.size()) != tinyxml2::XML_SUCCESS) {
        return {};
    }
    const tinyxml2::XMLElement* invoke = document.RootElement();
    ReceivedCall received{invoke->Attribute("name"), {}};
    const tinyxml2::XMLElement* arguments = invoke->FirstChildElement("arguments");
    // Takes every child element whatever its tag, so a built text with a wrong tag would still
    // show up as a value.
    for (const tinyxml2::XMLElement* value = arguments->FirstChildElement(); value != nullptr;
         value = value->NextSiblingElement()) {
        // GetText is null for an element with no text, such as <string></string>. Mapping it to ""
        // keeps empty values in their position here, unlike ParsePageRequest, which drops them.
        received.values.emplace_back(value->GetText() != nullptr ? value->GetText() : "");
    }
    return received;
}

TEST(InvokeXmlTest, RequestsYieldTheirStringValues) {
    struct Case {
        const char* name;
        std::string request;
        std::optional<Values> values;
    };
    // Nine values, one past the eight that a request may yield, so the ninth must be dropped.
    const std::string nineValues = Request(
        "<string>1</string><string>2</string><string>3</string><string>4</string>"
        "<string>5</string><string>6</string><string>7</string><string>8</string>"
        "<string>9</string>");
    // A Values result lists exactly the kept strings in order. nullopt means the whole request is
    // rejected: wrong name (the name match is case-sensitive), no arguments or invoke element,
    // malformed XML, or nothing non-empty to keep.
    const Case cases[] = {
        {"as the movie player writes it", Request("<string>6</string><string>Server 3</string>"),
         Values{"6", "Server 3"}},
        {"entities decoded", Request("<string>6</string><string>a&amp;b &lt;c&gt;</string>"),
         Values{"6", "a&b <c>"}},
        {"white space inside a value kept", Request("<string> 7 </string>"), Values{" 7 "}},
        {"empty strings take no position",
         Request("<string></string><string/><string><![CDATA[]]></string><string>7</string>"),
         Values{"7"}},
        {"other kinds of argument not read",
         Request("<number>1</number><true/><null/><string>6</string><array/><string>x</string>"),
         Values{"6", "x"}},
        {"a string holding an element is not read",
         Request("<string><b>1</b></string><string>7</string>"), Values{"7"}},
        {"at most eight values", nineValues, Values{"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"only a number argument", Request("<number>7</number>"), std::nullopt},
        {"no values", Request(""), std::nullopt},
        {"only empty strings", Request("<string/><string><![CDATA[]]></string>"), std::nullopt},
        {"name in lower case",
         "<invoke name=\"jscallclient\"><arguments><string>1</string></arguments></invoke>",
         std::nullopt},
        {"another function",
         "<invoke name=\"ClientCallJs\"><arguments><string>1</string></arguments></invoke>",
         std::nullopt},
        {"no name", "<invoke><arguments><string>1</string></arguments></invoke>", std::nullopt},
        {"no arguments element", "<invoke name=\"JsCallClient\"><string>1</string></invoke>",
         std::nullopt},
        {"no invoke element",
         "<call name=\"JsCallClient\"><arguments><string>1</string>"
         "</arguments></call>",
         std::nullopt},
        {"not XML", "<invoke name=\"JsCallClient\"><arguments><string>1</string>", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePageRequest(c.request), c.values);
    }
}

TEST(InvokeXmlTest, RequestsOfTheLimitLengthOrLongerAreIgnored) {
    // The same request with an empty title; its size is the fixed overhead around the title.
    const std::string empty = Request("<string>6</string><string></string>");
    // room is the title length at which the whole request is exactly kMaxPageRequestBytes long. A
    // title of room-1 bytes makes a request one byte under the limit and is read; room makes it
    // reach the limit and is ignored.
    const size_t room = launcher::kMaxPageRequestBytes - empty.size();
    struct Case {
        const char* name;
        size_t length;
        bool read;
    };
    const Case cases[] = {
        {"one byte below the limit", room - 1, true},
        {"at the limit", room, false},
        {"far beyond", room + 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title(c.length, 't');
        std::string request = Request("<string>6</string><string>" + title + "</string>");
        // Checks the length arithmetic, so each case really sits at its intended distance from the
        // limit.
        ASSERT_EQ(request.size(), empty.size() + c.length);
        EXPECT_EQ(ParsePageRequest(request),
                  c.read ? std::optional<Values>(Values{"6", title}) : std::nullopt);
    }
}

TEST(InvokeXmlTest, CommandNumbersReadLikeAtoi) {
    struct Case {
        const char* value;
        int number;
    };
    // Leading white space and a sign are accepted, and reading stops at the first non-digit, so
    // "10abc" gives 10. A sign followed by a space gives 0. Values out of int range clamp to
    // INT_MAX or INT_MIN instead of wrapping.
    const Case cases[] = {
        {"7", 7},
        {"  \t7", 7},
        {"+7", 7},
        {"-3", -3},
        {"10abc", 10},
        {"abc", 0},
        {"", 0},
        {"- 7", 0},
        {"007", 7},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(launcher::ReadPageNumber(c.value), c.number);
    }
}

TEST(InvokeXmlTest, CallTextsAreExactAndCompact) {
    struct Case {
        const char* name;
        std::string call;
        std::string text;
    };
    // The exact texts have no white space, no returntype attribute, and &, < and > written as
    // entities. A right button press sends command 2 followed by x and y; a close request sends
    // command 1 alone.
    const Case cases[] = {
        {"initial call", BuildInitGameParams("a=1&b=<i>"),
         "<invoke name=\"_InitGameParams\"><arguments><string>a=1&amp;b=&lt;i&gt;</string>"
         "</arguments></invoke>"},
        {"initial call with empty flash variables", BuildInitGameParams(""),
         "<invoke name=\"_InitGameParams\"><arguments><string></string></arguments></invoke>"},
        {"right button pressed", *launcher::BuildRightButtonEvent(true, 120, 45),
         "<invoke name=\"ClientCallJs\"><arguments><string>2</string><string>120</string>"
         "<string>45</string></arguments></invoke>"},
        {"close request", launcher::BuildCloseRequestEvent(),
         "<invoke name=\"ClientCallJs\"><arguments><string>1</string></arguments></invoke>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call, c.text);
    }
}

TEST(InvokeXmlTest, ValuesArriveUnchanged) {
    // Markup characters, text that is already an entity, CDATA delimiters, quotes, multibyte text
    // and an empty string must all survive building and parsing. For example, "&amp;" must be
    // escaped again so that it arrives as the literal five characters.
    const std::string values[] = {
        "server=s1&user=<name>&key=a>b", "&amp; stays &amp;", "]]> and <![CDATA[",
        "quotes \" and ' stay",          "服务器 3",          "",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Receive(BuildInitGameParams(value)), (ReceivedCall{"_InitGameParams", {value}}));
        // BuildClientCall writes the command number as the first string, then the values in their
        // given order.
        EXPECT_EQ(Receive(BuildClientCall(6, {value, "x"})),
                  (ReceivedCall{"ClientCallJs", {"6", value, "x"}}));
    }
}

TEST(InvokeXmlTest, PageEventsCarryTheirValues) {
    // The data is cut at 63 bytes before it is split at commas. So 63 x's followed by "zz,more"
    // leaves one piece: the x's alone.
    const std::string sixtyThree(63, 'x');
    // 62 bytes, then a three-byte character across the cut.
    const std::string acrossCut = std::string(62, 'y') + "服";
    struct Case {
        const char* name;
        std::string call;
        Values values;
    };
    // A negative x is sent as it is, for example -1280. An empty "from" adds no value. Commas
    // split "from" into separate values, and empty pieces are dropped. Values beyond nine in all
    // are cut, so pieces 7 and 8 never arrive.
    const Case cases[] = {
        {"right button pressed",
         *launcher::BuildRightButtonEvent(true, 120, 45),
         {"2", "120", "45"}},
        {"right button released left of the screen",
         *launcher::BuildRightButtonEvent(false, -1280, 0),
         {"3", "-1280", "0"}},
        {"F1", launcher::BuildFunctionKeyEvent(0), {"6", "0"}},
        {"F12", launcher::BuildFunctionKeyEvent(11), {"6", "11"}},
        {"identity",
         launcher::BuildMachineIdentityEvent("00-1a-2b-3c-4d-5e", "1.2.3.4", "qq"),
         {"5", "00-1a-2b-3c-4d-5e", "1.2.3.4", "qq"}},
        {"identity without from",
         launcher::BuildMachineIdentityEvent("m", "1.2.3.4", ""),
         {"5", "m", "1.2.3.4"}},
        {"identity with commas in from",
         launcher::BuildMachineIdentityEvent("m", "1.2.3.4", "a,b,,c"),
         {"5", "m", "1.2.3.4", "a", "b", "c"}},
        {"surplus values dropped",
         launcher::BuildMachineIdentityEvent("m", "i", "1,2,3,4,5,6,7,8"),
         {"5", "m", "i", "1", "2", "3", "4", "5", "6"}},
        {"empty pieces dropped", BuildPageEvent(9, ",,a,,b,"), {"9", "a", "b"}},
        {"no data", BuildPageEvent(9, ""), {"9"}},
        {"data cut at 63 bytes", BuildPageEvent(9, sixtyThree + "zz,more"), {"9", sixtyThree}},
        {"cut never splits a character", BuildPageEvent(9, acrossCut), {"9", std::string(62, 'y')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Receive(c.call), (ReceivedCall{"ClientCallJs", c.values}));
    }
}

TEST(InvokeXmlTest, RightButtonAboveTheScreenSendsNothing) {
    // A negative y gives nullopt for both press and release, while a negative x is still sent.
    EXPECT_EQ(launcher::BuildRightButtonEvent(true, 10, -1), std::nullopt);
    EXPECT_EQ(launcher::BuildRightButtonEvent(false, 10, -300), std::nullopt);
}

}  // namespace
