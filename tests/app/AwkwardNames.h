#pragma once

namespace testing_support {

// Folder names (UTF-8) that mean something to a shell, to a command line's quoting rules or to
// a desktop entry's string escapes. Windows file names cannot hold some characters at all.
inline constexpr const char* kAwkwardFolders[] = {
    "with space",
    "it's",
    "$HOME",
    "tick`x`",
    "游戏 目录",
    " leading",
    "#hash",
    "100%",
    "%f %U",
#ifdef _WIN32
    // What the command interpreter reads as its own syntax.
    "semi;colon&amp^caret(paren)",
#else
    "say \"hi\"", "back\\slash", "semi;colon&amp|pipe",
    "tab\there",  "new\nline",
#endif
};

}  // namespace testing_support
