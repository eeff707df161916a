// The desktop program's start order with a scripted guard and stand-ins for the toolkit steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PortableTest.h"
#include "app/InstanceGuard.h"
#include "app/StartSequence.h"
#include "device/sim/SimBackend.h"
#include "res/InterfaceLanguage.h"

namespace camflash::test {
namespace {

using Outcome = InstanceGuard::Outcome;

// Answers with a fixed outcome, reason and wake result, and records the wait of each Acquire and
// the number of wake-ups, so a test can tell how StartSequence used it.
class ScriptedGuard : public InstanceGuard {
  public:
    ScriptedGuard(Outcome outcome, std::string reason, bool wakes)
        : outcome_(outcome), reason_(std::move(reason)), wakes_(wakes) {}
    Outcome Acquire(int waitMs) override {
        waits.push_back(waitMs);
        return outcome_;
    }
    std::string Reason() const override { return reason_; }
    bool WakeRunningCopy() override {
        ++wakeCalls;
        return wakes_;
    }
    std::vector<int> waits;
    int wakeCalls = 0;

  private:
    Outcome outcome_;
    std::string reason_;
    bool wakes_;
};

// One start, with everything it did in the order it did it.
struct StartRun {
    int exitCode = -1;
    std::vector<std::string> said;
    std::vector<std::string> steps;  // "language", "backend", "main window"
    // Stays empty unless the language step ran, which tells "not applied" from any real language.
    std::optional<Language> language;
};

// Runs one StartSequence whose hooks write into the returned record. All hooks share the `steps`
// list, so the list shows their relative order and not just that they ran.
StartRun Start(InstanceGuard& guard, bool relaunched, const ConfigPaths& paths,
               const std::vector<std::string>& notes = {}, bool backendFails = false) {
    StartRun run;
    StartSequence start;
    start.say = [&](const std::string& line) { run.said.push_back(line); };
    start.applyLanguage = [&](Language language) {
        run.steps.push_back("language");
        run.language = language;
    };
    start.createBackend = [&](std::string* error) -> std::unique_ptr<DeviceBackend> {
        run.steps.push_back("backend");
        if (backendFails) {
            *error = "no such backend";
            return nullptr;
        }
        return std::make_unique<SimBackend>();
    };
    // Returns at once instead of running an event loop, so Run goes on to its exit code.
    start.runMainWindow = [&](DeviceBackend&) { run.steps.push_back("main window"); };
    run.exitCode = start.Run(guard, relaunched, notes, paths);
    return run;
}

class StartSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The line number of the running test goes into the folder name, which keeps the tests of
        // this file out of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("camflash-start-" +
                  std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        std::filesystem::create_directories(folder);
        paths.besideExecutable = (folder / "configure.ini").string();
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a start reads it. Chinese differs from the English that TearDown
        // restores, so the setting must really have been read.
        std::ofstream(paths.besideExecutable, std::ios::binary) << "[Settings]\nlanguage=Chinese\n";
    }
    void TearDown() override {
        // The interface language is shared by the whole process; without this, later tests would
        // run in Chinese.
        SetInterfaceLanguage(Language::English);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    ConfigPaths paths;
};

TEST_F(StartSequenceTest, HeldGuardLeadsToTheMainWindowInTheChosenLanguage) {
    ScriptedGuard guard(Outcome::Held, "", false);
    const StartRun run = Start(guard, false, paths, {"XDG_RUNTIME_DIR /x is not writable"});
    EXPECT_EQ(run.exitCode, 0);
    // An ordinary start does not wait for the guard; waiting is for the relaunched copy below.
    EXPECT_EQ(guard.waits, std::vector<int>{0});
    EXPECT_EQ(guard.wakeCalls, 0);
    EXPECT_EQ(run.said, std::vector<std::string>{"XDG_RUNTIME_DIR /x is not writable"});
    EXPECT_EQ(run.steps, (std::vector<std::string>{"language", "backend", "main window"}));
    EXPECT_EQ(run.language, Language::Chinese);
    // The language hook in Start only records its argument, so this value was set by Run itself.
    EXPECT_EQ(InterfaceLanguage(), Language::Chinese);
}

TEST_F(StartSequenceTest, ARelaunchedCopyWaitsForTheClosingOnesGuard) {
    ScriptedGuard guard(Outcome::Held, "", false);
    Start(guard, true, paths);
    EXPECT_EQ(guard.waits, std::vector<int>{StartSequence::kRelaunchWaitMs});
}

TEST_F(StartSequenceTest, GuardOfAnotherCopyOrNone) {
    struct Case {
        const char* what;
        Outcome outcome;
        bool wakes;
        int wakeCalls;
        std::vector<std::string> said;
        std::vector<std::string> steps;
    };
    // The full list of steps, expected wherever the program starts although it holds no guard.
    const std::vector<std::string> all = {"language", "backend", "main window"};
    // Only a copy that answers the wake-up ends the start, silently and with no steps. The other
    // two start unguarded, and the guard's reason opens the line they say. The last case sets
    // `wakes` to true on purpose: its wake count of 0 shows that an unavailable guard is not asked
    // to wake a copy at all.
    const Case cases[] = {
        {"another copy shows its window", Outcome::HeldByAnotherCopy, true, 1, {}, {}},
        {"another copy does not answer",
         Outcome::HeldByAnotherCopy,
         false,
         1,
         {"the lock file /r/CamFlashAgent.lock is taken, but no running copy answers; starting "
          "without the one-copy guard"},
         all},
        {"no guard to be had",
         Outcome::Unavailable,
         true,
         0,
         {"the lock file /r/CamFlashAgent.lock is taken; starting without the one-copy guard"},
         all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGuard guard(c.outcome, "the lock file /r/CamFlashAgent.lock is taken", c.wakes);
        const StartRun run = Start(guard, false, paths);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(guard.wakeCalls, c.wakeCalls);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(run.steps, c.steps);
    }
}

TEST_F(StartSequenceTest, WithoutABackendTheProgramEndsWithItsReason) {
    ScriptedGuard guard(Outcome::Held, "", false);
    const StartRun run = Start(guard, false, paths, {}, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.said, std::vector<std::string>{"no such backend"});
    // The language comes before the backend, so it is applied even when the start fails; the main
    // window is never reached.
    EXPECT_EQ(run.steps, (std::vector<std::string>{"language", "backend"}));
}

TEST_F(StartSequenceTest, TheDefaultBackendIsTheEnvironmentsChoice) {
    const char* saved = std::getenv("CAMFLASH_BACKEND");
    // Copied, since the pointer from getenv may no longer be valid once the variable is changed.
    const std::string before = saved ? saved : "";
    camflash::test::SetEnv("CAMFLASH_BACKEND", "no-such-backend");
    // createBackend is left unset here, so Run falls back to its default, which reads
    // CAMFLASH_BACKEND.
    StartSequence start;
    std::vector<std::string> said;
    start.say = [&](const std::string& line) { said.push_back(line); };
    bool ran = false;
    start.runMainWindow = [&](DeviceBackend&) { ran = true; };
    ScriptedGuard guard(Outcome::Held, "", false);
    EXPECT_EQ(start.Run(guard, false, {}, paths), 1);
    camflash::test::SetEnv("CAMFLASH_BACKEND", "sim");
    EXPECT_EQ(start.Run(guard, false, {}, paths), 0);
    // Restored before the checks below, as a failing ASSERT leaves the test at once. A variable
    // that was not set is removed again, not left empty.
    if (saved) {
        camflash::test::SetEnv("CAMFLASH_BACKEND", before.c_str());
    } else {
        camflash::test::UnsetEnv("CAMFLASH_BACKEND");
    }
    EXPECT_TRUE(ran);
    // Two starts but one line: the failed one names the backend it was asked for, and the
    // successful one says nothing.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("no-such-backend"), std::string::npos) << said[0];
}

}  // namespace
}  // namespace camflash::test
