#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "UvcTestBed.h"

// The test bed only works when umockdev's preload library is loaded into this very process.
// When it is not (a plain run, or ctest), start again with it; if that fails the tests skip.
int main(int argc, char** argv) {
    if (!camflash::test::UvcTestBed::PreloadActive() && !std::getenv("CAMFLASH_UMOCKDEV_RESTART")) {
        const char* preload = std::getenv("LD_PRELOAD");
        std::string libs = "libumockdev-preload.so.0";
        if (preload && *preload) libs += std::string(":") + preload;
        // A sanitizer runtime would refuse to start behind another preloaded library.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        if (asan.find("verify_asan_link_order") == std::string::npos)
            asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        setenv("LD_PRELOAD", libs.c_str(), 1);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        setenv("CAMFLASH_UMOCKDEV_RESTART", "1", 1);
        execv("/proc/self/exe", argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
