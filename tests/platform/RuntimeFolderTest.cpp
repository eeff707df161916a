/*
 * Checks which folder ChooseRuntimeFolder picks and which notes it leaves about candidates it
 * passed over. Each table entry has a `prepare` function that builds the situation on disk; Run
 * calls it in a new folder and then makes the choice, and Check compares the result with the
 * expected pick. The order of preference is XDG_RUNTIME_DIR, then a folder of our own in the
 * temporary folder, then none. Cases share the scratch folder of their test but never a subfolder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "ScratchFolder.h"
#include "platform/RuntimeFolder.h"

namespace camflash::test {
namespace {

// The runtime folder choice, on folders made afresh for every case.
class RuntimeFolderChoiceTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no case builds its paths on an
    // empty scratch path.
    void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }

    struct Result {
        RuntimeFolderChoice choice;
        std::string xdg;  // the XDG_RUNTIME_DIR that case used (when it used one)
        std::string own;  // the folder of our own in the case's temporary folder
    };
    // Runs one case in a fresh folder: `prepare` builds what the case needs and returns the
    // XDG_RUNTIME_DIR value (nullopt: unset). A folder of our own that was there before the
    // choice must come out of it unchanged.
    Result Run(const std::function<std::optional<std::string>(const std::string& base,
                                                              const std::string& own)>& prepare,
               mode_t umaskForTheCall = 022) {
        // Gives case0, case1 and so on, which lets cases reuse names such as "run" without
        // colliding.
        const std::string base = scratch.path() + "/case" + std::to_string(next_++);
        EXPECT_EQ(::mkdir(base.c_str(), 0700), 0);
        EXPECT_EQ(::mkdir((base + "/tmp").c_str(), 01777), 0);
        Result result;
        // This name has to equal the one ChooseRuntimeFolder forms from the temporary folder and
        // user id it is given; otherwise the own-folder cases would prepare the wrong path.
        result.own = base + "/tmp/CamFlashAgent-" + std::to_string(::geteuid());
        const std::optional<std::string> xdg = prepare(base, result.own);
        result.xdg = xdg.value_or(std::string());
        // lstat records the entry itself, so a symbolic link prepared under our own name counts as
        // existing and is compared as a link.
        struct stat before {};
        const bool ownExisted = ::lstat(result.own.c_str(), &before) == 0;
        // The umask covers the choice alone; preparation has already run under the normal one.
        const mode_t saved = ::umask(umaskForTheCall);
        // An unset variable is passed as nullptr and an empty one as "", so both forms reach the
        // code under test.
        result.choice =
            ChooseRuntimeFolder(xdg ? xdg->c_str() : nullptr, base + "/tmp", ::geteuid());
        ::umask(saved);
        if (ownExisted) {
            struct stat after {};
            EXPECT_EQ(::lstat(result.own.c_str(), &after), 0);
            // st_mode includes the file type, so this also catches a link or file being replaced
            // by a folder, besides a changed permission.
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        return result;
    }
    // mkdir's mode is cut by the umask: 0770 under 022 would come out as 0750, and the
    // group-writable case would test nothing. chmod sets the exact mode.
    static std::string Folder(const std::string& path, mode_t mode) {
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }
    static std::string File(const std::string& path) {
        std::ofstream(path) << "x";
        return path;
    }
    // Returns the link's path, not the target's, so the result can serve directly as the
    // XDG_RUNTIME_DIR value.
    static std::string Link(const std::string& target, const std::string& path) {
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        return path;
    }
    // Gives 0 for a missing path, which Check uses to show that no folder was made.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    // `None` means that both candidates were refused and the chosen folder is empty.
    enum class Pick { Xdg, Own, None };
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(const std::string&, const std::string&)> prepare;
        Pick pick;
        const char* passedOver;  // a part of the one note expected, or nullptr for none
        mode_t umask = 022;
    };
    void Check(const Case& c) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.prepare, c.umask);
        // The paths are known only after Run has made the case's folder, so the table names a pick
        // and the path is looked up here.
        const std::string expected = c.pick == Pick::Xdg   ? r.xdg
                                     : c.pick == Pick::Own ? r.own
                                                           : std::string();
        EXPECT_EQ(r.choice.folder, expected);
        if (c.passedOver == nullptr) {
            EXPECT_TRUE(r.choice.passedOver.empty()) << r.choice.passedOver.front();
        } else {
            // One note is expected for each refused candidate. With `None` and a nonempty XDG
            // value both were refused, giving two notes, as in "both refused"; with an unset XDG
            // value only our own folder was, giving one. The own folder is judged second, so its
            // note is the last.
            ASSERT_EQ(r.choice.passedOver.size(), c.pick == Pick::None && !r.xdg.empty() ? 2u : 1u);
            EXPECT_NE(r.choice.passedOver.back().find(c.passedOver), std::string::npos)
                << r.choice.passedOver.back();
        }
        if (c.pick == Pick::Own) {
            // Holds under any umask. In the strict case 0277 would cut a plain mkdir of 0700 down
            // to 0500, so the mode has to be right despite the umask.
            EXPECT_EQ(ModeOf(r.own), 0700u);
        }
        if (c.pick == Pick::Xdg) {
            EXPECT_EQ(ModeOf(r.own), 0u);  // nothing made in the temporary folder
        }
    }

    ScratchFolder scratch;
    // googletest builds a new fixture for each test, so numbering restarts at 0 in a new scratch
    // folder.
    int next_ = 0;
};

TEST_F(RuntimeFolderChoiceTest, TakesOnlyAFolderOfTheUsersOwn) {
    using S = std::string;
    using X = std::optional<std::string>;
    // An unset or empty variable is passed over without a note, while an unusable value earns one.
    // Others may read an XDG folder (0755) but not write to it (0770, 01777), and the owner must
    // be able to write, so 0500 fails. The mode bits themselves have to be judged, since root
    // could write to a 0500 folder anyway.
    const Case cases[] = {
        {"XDG_RUNTIME_DIR good", [](S b, S) -> X { return Folder(b + "/run", 0700); }, Pick::Xdg,
         nullptr},
        {"XDG_RUNTIME_DIR readable by others", [](S b, S) -> X { return Folder(b + "/run", 0755); },
         Pick::Xdg, nullptr},
        {"unset", [](S, S) -> X { return std::nullopt; }, Pick::Own, nullptr},
        {"empty", [](S, S) -> X { return S(); }, Pick::Own, nullptr},
        {"relative", [](S, S) -> X { return S("run"); }, Pick::Own, "not an absolute path"},
        {"missing", [](S b, S) -> X { return b + "/nothing"; }, Pick::Own, "cannot be used"},
        {"not a folder", [](S b, S) -> X { return File(b + "/run"); }, Pick::Own,
         "is not a folder"},
        {"not writable", [](S b, S) -> X { return Folder(b + "/run", 0500); }, Pick::Own,
         "not writable by its owner"},
        {"group writable", [](S b, S) -> X { return Folder(b + "/run", 0770); }, Pick::Own,
         "writable by other users"},
        {"shared like /tmp", [](S b, S) -> X { return Folder(b + "/run", 01777); }, Pick::Own,
         "writable by other users"},
        {"symbolic link to a good folder",
         [](S b, S) -> X { return Link(Folder(b + "/real", 0700), b + "/run"); }, Pick::Own,
         "symbolic link"},
        {"own folder there already",
         [](S, S own) -> X {
             Folder(own, 0700);
             return std::nullopt;
         },
         Pick::Own, nullptr},
        {"own folder made under a strict umask", [](S, S) -> X { return std::nullopt; }, Pick::Own,
         nullptr, 0277},
        {"own folder with another mode",
         [](S, S own) -> X {
             // The rule is stricter for our own folder: 0755 passes for XDG_RUNTIME_DIR but is
             // refused here, and Run checks that the mode was not quietly corrected.
             Folder(own, 0755);
             return std::nullopt;
         },
         Pick::None, "has mode 0755"},
        {"own folder is a symbolic link",
         [](S b, S own) -> X {
             // The link's target would be acceptable by itself, so the link is the only reason to
             // refuse.
             Link(Folder(b + "/elsewhere", 0700), own);
             return std::nullopt;
         },
         Pick::None, "symbolic link"},
        {"own folder is a file",
         [](S, S own) -> X {
             File(own);
             return std::nullopt;
         },
         Pick::None, "is not a folder"},
        {"both refused",
         [](S b, S own) -> X {
             // Both candidates are files, so the result carries two notes and no folder.
             File(own);
             return File(b + "/run");
         },
         Pick::None, "is not a folder"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST_F(RuntimeFolderChoiceTest, RefusesFoldersOfOtherUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    using S = std::string;
    using X = std::optional<std::string>;
    constexpr uid_t kNobody = 65534;
    const Case cases[] = {
        {"XDG_RUNTIME_DIR of another user",
         [](S b, S) -> X {
             // Mode 0700 would pass for the user's own folder, which leaves the owner as the only
             // reason for refusal. The chown comes last, after the folder is complete.
             const S run = Folder(b + "/run", 0700);
             EXPECT_EQ(::chown(run.c_str(), kNobody, kNobody), 0);
             return run;
         },
         Pick::Own, "belongs to user 65534"},
        {"own folder name taken by another user",
         [](S, S own) -> X {
             // Our own name taken by someone else leaves no further candidate, so the choice is
             // empty rather than a folder under another name.
             Folder(own, 0700);
             EXPECT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
             return std::nullopt;
         },
         Pick::None, "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

}  // namespace
}  // namespace camflash::test
