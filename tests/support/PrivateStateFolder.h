#pragma once

// Keeps what a test program writes into the program's state folder (the history of writes) out
// of the user's own: for the whole run that folder is a temporary one, removed at the end.
// Including this header in any file of a test program is enough.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "PortableTest.h"

namespace camflash::test {

class PrivateStateFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_ = MakeTempFolder("camflash-state");
        if (!folder_.empty()) SetEnv(kVariable, folder_.c_str());
    }
    void TearDown() override {
        if (folder_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(NativePath(folder_), ec);
    }

  private:
#ifdef _WIN32
    static constexpr const char* kVariable = "LOCALAPPDATA";
#else
    static constexpr const char* kVariable = "XDG_STATE_HOME";
#endif
    std::string folder_;
};

// One per program, however many files include this.
inline ::testing::Environment* const kPrivateStateFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateStateFolder);

}  // namespace camflash::test
