/*
 * Checks that MakeZip output starts with a local file header signature, holds an
 * end-of-central-directory signature, and names its entry.
 */
#include <gtest/gtest.h>

#include "common/TestFiles.h"

TEST(ZipWriter, WritesAnArchiveWithLocalHeaderAndCentralDirectory) {
    std::string zip = testing_support::MakeZip({{"config/cg.txt", "[global]\n"}});
    ASSERT_GE(zip.size(), 22u);
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_NE(zip.find(std::string("PK\x05\x06", 4)), std::string::npos);
    EXPECT_NE(zip.find("config/cg.txt"), std::string::npos);
}
