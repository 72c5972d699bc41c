/*
 * Reads the launcher's INI settings into LauncherConfig by walking one table, kLoadPlan, which
 * Visit walks in the same order to report them. Each step is a field of the "global" section, a
 * run of numbered sections (link1, link2, ...) whose count an earlier step read, or a check that
 * can stop the load. ReadField and VisitField choose their action from the member-pointer type
 * held in a field's variant, so adding a setting takes one table line. ParseIniDocument, GetText,
 * GetInt and ReadDecimal turn the document into values, and WhyOutsideFolder vets the values that
 * become paths.
 */
#include "config/LauncherConfig.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <variant>

namespace launcher {
namespace {

constexpr const char* kGlobalSection = "global";
// Exact byte length the aesKey check requires; the field's width of 32 already cuts any longer key
// to 31 bytes, so such a key fails too.
constexpr std::size_t kAesKeyLength = 16;

// Gathers the call operators of several lambdas into one object, so std::visit can pick the lambda
// that matches the alternative the variant holds.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} be built from lambdas without naming their types.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// One key of a section and the field that holds it. A list field holds the numbered keys
// key1, key2, ... with one default for all of them.
template <class Record>
struct Field {
    using Member = std::variant<std::string Record::*, int Record::*, ConfigFlag Record::*,
                                std::array<int, kEdgeImageCount> Record::*,
                                std::array<std::string, kTipMessageCount> Record::*>;

    const char* key;
    Member member;
    // A width of 64 keeps at most 63 bytes of the value; the cut counts bytes, not characters.
    std::size_t width;  // texts: bytes with the terminator; 0: no limit
    // Used by text fields and by every key of a text list.
    const char* textDefault;
    // Used by int and flag fields and by every key of an int list; edgeImage gives 9 to each of
    // edgeImage1, edgeImage2, ....
    int intDefault;
};

template <class Record>
constexpr Field<Record> Text(const char* key, std::string Record::*member, std::size_t width,
                             const char* defaultValue = "") {
    return {key, member, width, defaultValue, 0};
}

template <class Record>
constexpr Field<Record> Int(const char* key, int Record::*member, int defaultValue = 0) {
    return {key, member, 0, "", defaultValue};
}

template <class Record>
constexpr Field<Record> Flag(const char* key, ConfigFlag Record::*member) {
    return {key, member, 0, "", 0};
}

// The sections name1 .. name<count> held as one list, read with the given fields.
template <class Entry>
struct Sections {
    const char* name;
    // Points to an int member that an earlier step of the plan reads; the member itself is never
    // changed to match the entries read.
    int LauncherConfig::*count;
    // Replaced on each load, never appended to.
    std::vector<Entry> LauncherConfig::*entries;
    std::span<const Field<Entry>> fields;
};

// The checks that can end the load.
enum class Check { kAesKeyLength, kFolderPaths, kLinkCount };

using C = LauncherConfig;

// A link section without a "url" key gets "_blank"; its missing numbers read as 0.
constexpr Field<LinkEntry> kLinkFields[] = {
    Text("url", &LinkEntry::url, 256, "_blank"),
    Int("x", &LinkEntry::x),
    Int("y", &LinkEntry::y),
    Int("width", &LinkEntry::width),
    Int("height", &LinkEntry::height),
    Int("type", &LinkEntry::type),
};

constexpr Field<MenuEntry> kMenuFields[] = {
    Text("title", &MenuEntry::title, 32),
    Int("type", &MenuEntry::type),
};

constexpr Field<SpriteEntry> kSpriteFields[] = {
    Int("x", &SpriteEntry::x),
    Int("y", &SpriteEntry::y),
    Int("width", &SpriteEntry::width),
    Int("height", &SpriteEntry::height),
    Int("interval", &SpriteEntry::interval),
    Int("count", &SpriteEntry::count),
};

constexpr Field<GameButtonEntry> kGameButtonFields[] = {
    Int("x", &GameButtonEntry::x),
    Int("y", &GameButtonEntry::y),
    Int("type", &GameButtonEntry::type),
    Int("image", &GameButtonEntry::image),
    Int("color", &GameButtonEntry::color, 16777215),
    Text("title", &GameButtonEntry::title, 32),
    Text("url", &GameButtonEntry::url, 256),
    Text("tips", &GameButtonEntry::tips, 32),
};

using Step = std::variant<Field<C>, Sections<LinkEntry>, Sections<MenuEntry>, Sections<SpriteEntry>,
                          Sections<GameButtonEntry>, Check>;

// The whole configuration in load order: LoadConfig reads it step by step, Visit reports it.
constexpr Step kLoadPlan[] = {
    Text("gameheader", &C::gameheader, 64),
    Int("linkCount", &C::linkCount),
    Int("minGameWidth", &C::minGameWidth, 800),
    Int("minGameHeight", &C::minGameHeight, 600),
    Field<C>{"edgeImage", &C::edgeImage, 0, "", 9},
    Int("titleColor", &C::titleColor, 16777215),
    Text("title", &C::title, 128),
    Text("firstUrl", &C::firstUrl, 128),
    Flag("BoRegedit", &C::BoRegedit),
    Flag("BoLihk", &C::BoLihk),
    Text("notityTitle", &C::notityTitle, 64),
    Text("notifyCloseTitle", &C::notifyCloseTitle, 64),
    Text("initname", &C::initname, 64),
    Text("suffix", &C::suffix, 48, "cbp,swf,zip,txt,dat"),
    Text("from", &C::from, 64),
    Text("clearFlashTitle", &C::clearFlashTitle, 64),
    Text("clearFlashMsg", &C::clearFlashMsg, 128),
    Text("closeMsg", &C::closeMsg, 64),
    Text("versionUrl", &C::versionUrl, 128),
    Text("exeUrl", &C::exeUrl, 128),
    Text("server", &C::server, 64),
    Text("version", &C::version, 64),
    Text("spid", &C::spid, 20, "tarn_vuq"),
    Text("hashkey", &C::hashkey, 32, "hashkey.txt"),
    Text("hashdicttxt", &C::hashdicttxt, 32, "hashdict.txt"),
    Text("hashdictzip", &C::hashdictzip, 32, "hashdict.zip"),
    Flag("BoPlaySwf", &C::BoPlaySwf),
    Text("swf", &C::swf, 32, "GameFrame.swf"),
    Text("aesKey", &C::aesKey, 32, "PLUXoriswent.qkb"),
    Check::kAesKeyLength,
    Check::kFolderPaths,
    Int("port", &C::port, 80),
    Int("menuCount", &C::menuCount),
    Text("logintexts", &C::logintexts, 64),
    Int("loginTextX", &C::loginTextX),
    Int("loginTextY", &C::loginTextY),
    Int("logx", &C::logx),
    Int("logy", &C::logy),
    Int("titlex", &C::titlex),
    Int("titley", &C::titley),
    Int("titleWidth", &C::titleWidth),
    Int("titleHeight", &C::titleHeight),
    Int("connectPort", &C::connectPort),
    Text("updatePublicKey", &C::updatePublicKey, 64, ""),
    Text("ipEchoUrl", &C::ipEchoUrl, 128, ""),
    Field<C>{"tipmsg", &C::tipmsg, 0, "", 0},
    Check::kLinkCount,
    Sections<LinkEntry>{"link", &C::linkCount, &C::links, kLinkFields},
    Sections<MenuEntry>{"menu", &C::menuCount, &C::menus, kMenuFields},
    Int("picCount", &C::picCount),
    Sections<SpriteEntry>{"gamePic", &C::picCount, &C::gamePics, kSpriteFields},
    Int("gameButtonCount", &C::gameButtonCount),
    Sections<GameButtonEntry>{"gamebutton", &C::gameButtonCount, &C::gameButtons,
                              kGameButtonFields},
};

// The values that become paths on disk: each must stay inside the folder it names a place in.
struct FolderPath {
    const char* key;
    std::string C::*member;
    const char* folder;
};

// Check::kFolderPaths stands in the plan after spid, swf and hashdicttxt, so these are the values
// just loaded and cut to width.
constexpr FolderPath kFolderPaths[] = {
    {"spid", &C::spid, "the launcher's folder"},
    {"swf", &C::swf, "the resource folder"},
    {"hashdicttxt", &C::hashdicttxt, "the resource folder"},
};

// The width counts the terminator: with width 20, a 25-byte value keeps its first 19 bytes; width
// 0 keeps everything.
std::string CutToWidth(std::string text, std::size_t width) {
    if (width > 0 && text.size() > width - 1) {
        text.resize(width - 1);
    }
    return text;
}

// ("link", 3) gives "link3"; used for section names and for the keys of list fields.
std::string NumberedKey(const char* key, std::size_t number) {
    return key + std::to_string(number);
}

// A missing key takes the field's default, but a key present with a value that is not a number
// reads as 0 through ReadDecimal.
template <class Record>
void ReadField(const CSimpleIniA& document, const char* section, const Field<Record>& field,
               Record& record) {
    // The default goes through the same cut to width as a value read from the document.
    auto text = [&](const char* key) {
        return CutToWidth(GetText(document, section, key, field.textDefault), field.width);
    };
    auto number = [&](const char* key) { return GetInt(document, section, key, field.intDefault); };
    std::visit(Overloaded{
                   [&](std::string Record::*member) { record.*member = text(field.key); },
                   [&](int Record::*member) { record.*member = number(field.key); },
                   [&](ConfigFlag Record::*member) { (record.*member).value = number(field.key); },
                   [&](std::array<int, kEdgeImageCount> Record::*list) {
                       for (std::size_t i = 0; i < kEdgeImageCount; ++i) {
                           (record.*list)[i] = number(NumberedKey(field.key, i + 1).c_str());
                       }
                   },
                   [&](std::array<std::string, kTipMessageCount> Record::*list) {
                       for (std::size_t i = 0; i < kTipMessageCount; ++i) {
                           (record.*list)[i] = text(NumberedKey(field.key, i + 1).c_str());
                       }
                   },
               },
               field.member);
}

// Reports each value as held: flags as their ints, and lists as whole arrays under the base key
// ("tipmsg", not "tipmsg1").
template <class Record>
void VisitField(const Field<Record>& field, const Record& record, ConfigVisitor& visitor) {
    std::visit(
        Overloaded{
            [&](std::string Record::*member) { visitor.OnText(field.key, record.*member); },
            [&](int Record::*member) { visitor.OnInt(field.key, record.*member); },
            [&](ConfigFlag Record::*member) { visitor.OnInt(field.key, (record.*member).value); },
            [&](std::array<int, kEdgeImageCount> Record::*member) {
                visitor.OnIntList(field.key, record.*member);
            },
            [&](std::array<std::string, kTipMessageCount> Record::*member) {
                visitor.OnTextList(field.key, record.*member);
            },
        },
        field.member);
}

}  // namespace

bool ParseIniDocument(std::string_view text, CSimpleIniA& document) {
    // Reset drops the sections of any earlier load, so a reused document does not mix two files.
    document.Reset();
    document.SetUnicode(true);
    // With multi-key off, a key repeated in one section keeps a single value.
    document.SetMultiKey(false);
    document.SetMultiLine(false);
    // LoadData answers a negative SI_Error on failure.
    return document.LoadData(text.data(), text.size()) >= 0;
}

std::string GetText(const CSimpleIniA& document, const char* section, const char* key,
                    const char* defaultValue) {
    // Only a missing key takes the default: a key present with an empty value gives an empty
    // string.
    const char* value = document.GetValue(section, key, nullptr);
    return value != nullptr ? value : defaultValue;
}

int GetInt(const CSimpleIniA& document, const char* section, const char* key, int defaultValue) {
    const char* value = document.GetValue(section, key, nullptr);
    return value != nullptr ? ReadDecimal(value) : defaultValue;
}

std::optional<std::string> WhyOutsideFolder(std::string_view path) {
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    const bool driveLetter =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // A leading "/" or "\" or a drive letter counts as absolute, so "C:foo" is refused as well as
    // "C:\foo".
    if ((!path.empty() && isSeparator(path[0])) || driveLetter) {
        return "is an absolute path";
    }
    size_t start = 0;
    // The "<=" lets the part after the last separator be checked too: for "a/..", start reaches 2,
    // end 4, and the part is "..".
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        // Only a whole ".." part is refused: "..a", "a.." and "..." pass.
        if (path.substr(start, end - start) == "..") {
            return "has a \"..\" component";
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Skips leading blanks (space, tab to carriage return), takes one sign, then digits up to the
// first non-digit: " -12x" gives -12, and text with no digits gives 0.
int ReadDecimal(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto at = std::find_if_not(text.begin(), text.end(), isBlank);
    bool negative = false;
    if (at != text.end() && (*at == '+' || *at == '-')) {
        negative = *at == '-';
        ++at;
    }
    // The magnitude stops growing once it is past what an int can hold.
    constexpr int64_t kLimit = int64_t{INT_MAX} + 1;
    int64_t magnitude = 0;
    for (; at != text.end() && *at >= '0' && *at <= '9'; ++at) {
        magnitude = std::min(kLimit, magnitude * 10 + (*at - '0'));
    }
    return static_cast<int>(negative ? -magnitude : std::min<int64_t>(magnitude, INT_MAX));
}

// Stops at the first check that fails: steps before it keep their new values, later fields keep
// whatever they held before.
bool LauncherConfig::LoadConfig(const CSimpleIniA& document, MessagePresenter& presenter) {
    for (const Step& step : kLoadPlan) {
        bool carryOn = std::visit(
            Overloaded{
                [&](const Field<C>& field) {
                    ReadField(document, kGlobalSection, field, *this);
                    return true;
                },
                [&]<class Entry>(const Sections<Entry>& sections) {
                    std::vector<Entry>& entries = this->*sections.entries;
                    entries.clear();
                    // A negative count reads no sections and a large one stops at
                    // kMaxSectionEntries: menuCount -3 gives no menus while menuCount stays -3.
                    auto count = static_cast<std::size_t>(
                        std::clamp(this->*sections.count, 0, kMaxSectionEntries));
                    for (std::size_t n = 1; n <= count; ++n) {
                        std::string section = NumberedKey(sections.name, n);
                        // Each field of the new entry is read from section name<n>; a missing
                        // section leaves every field at its default.
                        Entry& entry = entries.emplace_back();
                        for (const Field<Entry>& field : sections.fields) {
                            ReadField(document, section.c_str(), field, entry);
                        }
                    }
                    return true;
                },
                [&](Check check) {
                    switch (check) {
                        case Check::kAesKeyLength:
                            if (aesKey.size() != kAesKeyLength) {
                                presenter.ShowMessage("len error", "load fail");
                                return false;
                            }
                            return true;
                        case Check::kFolderPaths:
                            for (const FolderPath& path : kFolderPaths) {
                                const std::string& value = this->*path.member;
                                // Shows the first bad value only: swf "../x.swf" reads "\"swf\" is
                                // \"../x.swf\": it has a \"..\" component; it must name a place
                                // inside the resource folder".
                                if (auto why = WhyOutsideFolder(value)) {
                                    presenter.ShowMessage(
                                        "\"" + std::string(path.key) + "\" is \"" + value +
                                            "\": it " + *why + "; it must name a place inside " +
                                            path.folder,
                                        "load fail");
                                    return false;
                                }
                            }
                            return true;
                        case Check::kLinkCount:
                            // Ends the load with no message when linkCount is below 1; it stands
                            // before the link sections are read.
                            return linkCount >= 1;
                    }
                    // Reached only for a value outside the enum's three checks.
                    return false;
                },
            },
            step);
        if (!carryOn) {
            return false;
        }
    }
    return true;
}

// Walking the load plan makes the report follow load order; checks report nothing, and sections
// report the entries held, which can be fewer than their count member.
void LauncherConfig::Visit(ConfigVisitor& visitor) const {
    for (const Step& step : kLoadPlan) {
        std::visit(Overloaded{
                       [&](const Field<C>& field) { VisitField(field, *this, visitor); },
                       [&]<class Entry>(const Sections<Entry>& sections) {
                           visitor.OnBeginSections(sections.name);
                           for (const Entry& entry : this->*sections.entries) {
                               visitor.OnBeginEntry();
                               for (const Field<Entry>& field : sections.fields) {
                                   VisitField(field, entry, visitor);
                               }
                               visitor.OnEndEntry();
                           }
                           visitor.OnEndSections();
                       },
                       [](Check) {},
                   },
                   step);
    }
}

}  // namespace launcher
