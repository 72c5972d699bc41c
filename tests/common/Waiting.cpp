/*
 * Waits through WaitUntil for a file to hold the given bytes and builds a googletest result. On
 * failure, the message tells a missing file apart from one that holds other content.
 */
#include "common/Waiting.h"

#include <string>

#include "common/TestFiles.h"

namespace testing_support {

testing::AssertionResult FileComesToHold(const std::filesystem::path& path,
                                         std::string_view expected,
                                         std::chrono::milliseconds limit) {
    // text is set on every poll, so after a timeout it holds the last content read.
    std::string text;
    if (WaitUntil(
            [&] {
                text = ReadFile(path);
                return text == expected;
            },
            limit)) {
        return testing::AssertionSuccess();
    }
    const std::string wanted = testing::PrintToString(std::string(expected));
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return testing::AssertionFailure()
               << path << " does not exist (waited for " << wanted << ")";
    }
    return testing::AssertionFailure()
           << path << " holds " << testing::PrintToString(text) << ", not " << wanted;
}

}  // namespace testing_support
