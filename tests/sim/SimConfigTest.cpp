#include <gtest/gtest.h>

#include "SimConfig.h"

using namespace camflash;
using namespace camflash::sim;

TEST(SimConfigParse, Placeholder) {
    SimSettings s;
    std::string error;
    ASSERT_TRUE(ParseSimSettings("cameras=2;usb=2.0.16", s, &error)) << error;
    EXPECT_EQ(s.cameras, 2u);
}
