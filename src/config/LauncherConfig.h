#pragma once

#include <SimpleIni.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/MessagePresenter.h"

namespace launcher {

// Sets the document up the way the configuration is read (keys and sections compared without
// regard to ASCII case, UTF-8, a later line with the same key replaces the earlier value, no
// multi-line values) and parses text into it, replacing what it held. A leading byte order
// mark is skipped. False when the parser reports an error.
bool ParseIniDocument(std::string_view text, CSimpleIniA& document);

// The key's value in the section (possibly empty), or defaultValue when the key is missing.
std::string GetText(const CSimpleIniA& document, const char* section, const char* key,
                    const char* defaultValue);
// The key's value read by ReadDecimal, or defaultValue when the key is missing.
int GetInt(const CSimpleIniA& document, const char* section, const char* key, int defaultValue);
// Reads a decimal integer the way the C library's atoi does: leading blanks, an optional
// sign, then digits up to the first non-digit; no digits gives 0. A value beyond the range of
// int gives INT_MAX or INT_MIN.
int ReadDecimal(std::string_view text);

// Why a relative path taken from outside (a configuration value, a published name) would
// reach out of the folder it is meant for: an absolute path (a leading "/" or backslash, or a
// drive letter) or a ".." component, with "/" and backslash both taken as separators. The
// reason reads after the path ("... is an absolute path"); nothing when it stays inside.
std::optional<std::string> WhyOutsideFolder(std::string_view path);

// A flag key: the number as read, set when it is 1 or more.
struct ConfigFlag {
    int value = 0;
    bool IsSet() const { return value >= 1; }
};

inline constexpr std::size_t kEdgeImageCount = 8;
inline constexpr std::size_t kTipMessageCount = 5;
// At most this many entries are read for one kind of numbered section, whatever its count.
inline constexpr int kMaxSectionEntries = 1024;

// [linkN]: a picture button or the web area of the launcher window.
struct LinkEntry {
    std::string url;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int type = 0;
};

// [menuN]: an item of the game window's settings menu.
struct MenuEntry {
    std::string title;
    int type = 0;
};

// [gamePicN]: a rectangle of the sprite sheet.
struct SpriteEntry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int interval = 0;
    int count = 0;
};

// [gamebuttonN]: a button of the game window.
struct GameButtonEntry {
    int x = 0;
    int y = 0;
    int type = 0;
    int image = 0;
    int color = 0;
    std::string title;
    std::string url;
    std::string tips;
};

// Receives the configuration key by key, in load order (LauncherConfig::Visit). Each hook does
// nothing here.
class ConfigVisitor {
public:
    virtual ~ConfigVisitor() = default;
    // A text key, as stored (cut to its width).
    virtual void OnText(std::string_view /*key*/, const std::string& /*value*/) {}
    // An integer or a flag key, as read.
    virtual void OnInt(std::string_view /*key*/, int /*value*/) {}
    // Numbered keys held as one list: "edgeImage" (edgeImage1..8), "tipmsg" (tipmsg1..5).
    virtual void OnIntList(std::string_view /*name*/, std::span<const int> /*values*/) {}
    virtual void OnTextList(std::string_view /*name*/, std::span<const std::string> /*values*/) {}
    // The entries of one kind of numbered section ("link", "menu", "gamePic", "gamebutton"):
    // OnBeginSections, then for each entry OnBeginEntry, its keys, OnEndEntry; OnEndSections.
    virtual void OnBeginSections(std::string_view /*name*/) {}
    virtual void OnBeginEntry() {}
    virtual void OnEndEntry() {}
    virtual void OnEndSections() {}
};

// The launcher's configuration, filled from "config/cg.txt". Every field carries its key's
// name; texts are cut to their field width minus one byte. Before LoadConfig every number is
// 0 and every text empty.
class LauncherConfig {
public:
    // [global]
    std::string gameheader;
    int linkCount = 0;
    int minGameWidth = 0;
    int minGameHeight = 0;
    std::array<int, kEdgeImageCount> edgeImage{};  // edgeImage1 .. edgeImage8
    int titleColor = 0;
    std::string title;
    std::string firstUrl;
    ConfigFlag BoRegedit;
    ConfigFlag BoLihk;
    std::string notityTitle;
    std::string notifyCloseTitle;
    std::string initname;
    std::string suffix;
    std::string from;
    std::string clearFlashTitle;
    std::string clearFlashMsg;
    std::string closeMsg;
    std::string versionUrl;
    std::string exeUrl;
    std::string server;
    std::string version;
    std::string spid;
    std::string hashkey;
    std::string hashdicttxt;
    std::string hashdictzip;
    ConfigFlag BoPlaySwf;
    std::string swf;
    std::string aesKey;
    int port = 0;
    int menuCount = 0;
    std::string logintexts;
    int loginTextX = 0;
    int loginTextY = 0;
    int logx = 0;
    int logy = 0;
    int titlex = 0;
    int titley = 0;
    int titleWidth = 0;
    int titleHeight = 0;
    int connectPort = 0;
    // Base64 of the Ed25519 key that signs launcher updates; when set, only signed updates
    // are installed.
    std::string updatePublicKey;
    // The page that shows the caller's external address between "[" and "]"; none: the game
    // is told 127.0.0.1.
    std::string ipEchoUrl;
    std::array<std::string, kTipMessageCount> tipmsg;  // tipmsg1 .. tipmsg5
    int picCount = 0;
    int gameButtonCount = 0;

    // The numbered sections, entry N at position N - 1. A missing section gives an entry of
    // defaults; at most kMaxSectionEntries entries are read.
    std::vector<LinkEntry> links;              // [link1] .. [link<linkCount>]
    std::vector<MenuEntry> menus;              // [menu1] .. [menu<menuCount>]
    std::vector<SpriteEntry> gamePics;         // [gamePic1] .. [gamePic<picCount>]
    std::vector<GameButtonEntry> gameButtons;  // [gamebutton1] .. [gamebutton<gameButtonCount>]

    // Fills the record from a parsed "config/cg.txt" with every key's default where the file
    // has none. Fails, having read nothing after it, when "aesKey" is not 16 bytes long
    // (shows "len error" captioned "load fail"); fails, naming the key, when "spid", "swf" or
    // "hashdicttxt" as stored would lead out of the launcher's or the resource folder (see
    // WhyOutsideFolder); fails without a message when "linkCount" is below 1.
    bool LoadConfig(const CSimpleIniA& document, MessagePresenter& presenter);

    // Hands every key to the visitor in load order, the numbered sections as lists.
    void Visit(ConfigVisitor& visitor) const;
};

}  // namespace launcher
