#include "net/UrlPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the log and the windows may show of an address: every query value masked, the rest as
// it stands.
TEST(MaskQueryValues, MasksEveryValueOfTheQueryAndNothingElse) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"http://game.test/play", "http://game.test/play"},
        {"http://game.test/play?ticket=abc123&connectPort=27001",
         "http://game.test/play?ticket=***&connectPort=***"},
        {"http://game.test/play?flag&ticket=a=b", "http://game.test/play?flag&ticket=***"},
        {"http://game.test/play?ticket=abc#part=1", "http://game.test/play?ticket=***#part=1"},
        {"GET /game.xml?user=demo&connectPort=1 HTTP/1.1",
         "GET /game.xml?user=***&connectPort=*** HTTP/1.1"},
        {"http://game.test/?", "http://game.test/?"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher::MaskQueryValues(c.text), c.shown) << c.text;
    }
    // The values of the parameters named stay.
    EXPECT_EQ(launcher::MaskQueryValues("http://g.test/p?ticket=abc&connectPort=27001&v=2",
                                        {"connectPort", "v"}),
              "http://g.test/p?ticket=***&connectPort=27001&v=2");
}

}  // namespace
