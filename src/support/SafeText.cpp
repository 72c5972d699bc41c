/*
 * Holds a process-wide list of secret values and makes copies of text with them masked and control
 * characters escaped. The list is filled and read under one mutex, so secrets may be added while
 * another thread writes text out. Masking runs before escaping, so secrets are matched in their
 * raw characters.
 */
#include "support/SafeText.h"

#include <mutex>
#include <vector>

#include "support/Unicode.h"

namespace ostlib {
namespace {

struct Secrets {
    std::mutex mutex;
    // Wide, as log lines are made; the longest first, so that a secret inside another one never
    // leaves part of the longer one behind.
    std::vector<std::wstring> values;
};

Secrets& TheSecrets() {
    static Secrets secrets;
    return secrets;
}

bool IsControl(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

void AddSecret(std::string_view value) {
    // The length is counted in UTF-8 bytes, not characters.
    if (value.size() < kShortestSecret) {
        return;
    }
    std::wstring wide = launcher::Utf8ToWide(value);
    Secrets& secrets = TheSecrets();
    std::lock_guard lock(secrets.mutex);
    for (const std::wstring& known : secrets.values) {
        if (known == wide) {
            return;
        }
    }
    // Stops at the first shorter entry, so secrets of equal length keep their arrival order.
    auto place = secrets.values.begin();
    while (place != secrets.values.end() && place->size() >= wide.size()) {
        ++place;
    }
    secrets.values.insert(place, std::move(wide));
}

void AddQuerySecrets(std::string_view text) {
    if (size_t query = text.find('?'); query != std::string_view::npos) {
        text.remove_prefix(query + 1);
    }
    text = text.substr(0, text.find('#'));
    while (!text.empty()) {
        const size_t next = text.find('&');
        const std::string_view parameter = text.substr(0, next);
        // A parameter without '=' gives nothing, and a short value such as the "1" of "x=1" is
        // dropped by AddSecret's length check.
        if (const size_t equals = parameter.find('='); equals != std::string_view::npos) {
            AddSecret(parameter.substr(equals + 1));
        }
        text.remove_prefix(next == std::string_view::npos ? text.size() : next + 1);
    }
}

std::wstring SafeText(std::wstring_view text) {
    std::wstring masked(text);
    {
        Secrets& secrets = TheSecrets();
        std::lock_guard lock(secrets.mutex);
        // Searching resumes just past the inserted "***": with the secret "abcdefgh", the text
        // "abcdefghabcdefgh" becomes "******".
        for (const std::wstring& secret : secrets.values) {
            for (size_t at = masked.find(secret); at != std::wstring::npos;
                 at = masked.find(secret, at + 3)) {
                masked.replace(at, secret.size(), L"***");
            }
        }
    }
    std::wstring safe;
    safe.reserve(masked.size());
    for (wchar_t c : masked) {
        if (!IsControl(c)) {
            safe += c;
            continue;
        }
        // Only characters up to U+009F reach here, so code >> 4 stays within the table; a newline
        // becomes "\x0A".
        constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
        const auto code = static_cast<unsigned>(c);
        safe += L"\\x";
        safe += kDigits[code >> 4];
        safe += kDigits[code & 0xF];
    }
    return safe;
}

std::string SafeText(std::string_view utf8) {
    return launcher::WideToUtf8(SafeText(launcher::Utf8ToWide(utf8)));
}

}  // namespace ostlib
