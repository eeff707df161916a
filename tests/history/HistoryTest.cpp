#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "PortableTest.h"
#include "crypto/Digest.h"
#include "history/History.h"
#include "platform/FileLock.h"
#include "platform/StateLocation.h"

namespace camflash {
namespace {

namespace fs = std::filesystem;

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override { folder = fs::path(test::MakeTempFolder("camflash-history")); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static HistoryEntry Entry(const std::string& result) {
        HistoryEntry e;
        e.program = "camflash";
        e.programVersion = "1.3.0";
        e.id = "pci-0000:00:14.0-usb-0:3.2";
        e.node = "/dev/video2";
        e.name = "Room \"A\"";
        e.before = CameraVersions{"1.4.2", "1.1.0", "3.2.1", "2.0.15"};
        e.file = "fw.img";
        e.size = 8828;
        e.sha256 = Sha256::Of(nullptr, 0);
        e.protocol = "eeprom";
        e.result = result;
        e.status = 1;
        e.seconds = 4.5;
        return e;
    }
    static void Spill(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Every line's text and length in `order`.
    static std::vector<std::pair<std::string, uint64_t>> Walk(const History& history,
                                                              History::Order order) {
        std::vector<std::pair<std::string, uint64_t>> seen;
        std::string error;
        EXPECT_TRUE(history.ForEachLine(
            order,
            [&seen](const History::Line& line) {
                seen.emplace_back(line.text, line.length);
                return true;
            },
            &error))
            << error;
        return seen;
    }
    fs::path folder;
};

// Each append is one whole line with every documented key; the folder is made when missing.
TEST_F(HistoryTest, AppendsOneLinePerWriteWithItsFields) {
    // Neither "state" nor "CamFlashAgent" exists yet, so the first Append has to make both levels.
    const History history((folder / "state" / "CamFlashAgent" / "history.jsonl").string());
    std::string error;
    ASSERT_TRUE(history.Append(Entry("success"), &error)) << error;
    HistoryEntry second = Entry("not-back");
    second.serial = "SN1";
    second.after = CameraVersions{"1.4.2", "1.1.0", "3.2.1", "2.0.16"};
    // Time and host are set by hand so that the whole second line can be compared as fixed text;
    // Append must keep values that are already there.
    second.time = "2026-12-16T16:40:00Z";
    second.host = "bench";
    ASSERT_TRUE(history.Append(second, &error)) << error;

    std::vector<std::string> lines;
    ASSERT_TRUE(history.ReadLines(lines, &error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    // The raw file is compared as well, which shows that each line ends in a single "\n" and that
    // nothing else is written.
    EXPECT_EQ(Slurp(history.path()), lines[0] + "\n" + lines[1] + "\n");
    JsonValue first;
    ASSERT_TRUE(JsonValue::Parse(lines[0], first));
    std::vector<std::string> keys;
    for (const auto& m : first.members()) keys.push_back(m.first);
    // The order counts as well as the names. "serial" and "after" are missing because this entry
    // has neither.
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "host", "program", "programVersion", "id",
                                              "node", "name", "before", "file", "size", "sha256",
                                              "protocol", "result", "status", "seconds"}));
    // The form is that of 2026-12-16T16:40:00Z, which has 20 characters.
    EXPECT_EQ(first.Find("time")->string().size(), 20u);
    EXPECT_EQ(first.Find("time")->string().back(), 'Z');
    EXPECT_FALSE(first.Find("host")->string().empty());
    EXPECT_EQ(first.Find("name")->string(), "Room \"A\"");
    EXPECT_EQ(first.Find("before")->Find("usb")->string(), "2.0.15");
    // Compared as text, so a change in key order, escaping or number format fails here. The 4.5
    // seconds must appear as 4.500.
    EXPECT_EQ(lines[1],
              "{\"time\":\"2026-12-16T16:40:00Z\",\"host\":\"bench\",\"program\":\"camflash\","
              "\"programVersion\":\"1.3.0\",\"id\":\"pci-0000:00:14.0-usb-0:3.2\",\"node\":"
              "\"/dev/video2\",\"name\":\"Room \\\"A\\\"\",\"serial\":\"SN1\",\"before\":{"
              "\"camera\":\"1.4.2\",\"af\":\"1.1.0\",\"mcu\":\"3.2.1\",\"usb\":\"2.0.15\"},"
              "\"after\":{\"camera\":\"1.4.2\",\"af\":\"1.1.0\",\"mcu\":\"3.2.1\",\"usb\":"
              "\"2.0.16\"},\"file\":\"fw.img\",\"size\":8828,\"sha256\":"
              "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\","
              "\"protocol\":\"eeprom\",\"result\":\"not-back\",\"status\":1,\"seconds\":4.500}");
}

// Past 1 MiB the file becomes history.1.jsonl (one older generation) and a new one starts;
// reading gives the older lines first.
TEST_F(HistoryTest, RotatesAtOneMebibyteKeepingOneGeneration) {
    const History history((folder / "history.jsonl").string());
    EXPECT_EQ(history.rotatedPath(), (folder / "history.1.jsonl").string());
    HistoryEntry big = Entry("success");
    // Long names keep the number of appends low: at more than 1000 bytes a line, fewer than 1049
    // lines fill 1 MiB.
    big.name = std::string(1000, 'n');
    std::string error;
    const size_t lineSize = big.ToJson().Dump().size() + 1;  // time and host filled in later
    size_t appended = 0;
    // Ends with the append that causes the rotation. The bound of 2000 stops the loop if the
    // rotation never comes.
    while (!fs::exists(folder / "history.1.jsonl")) {
        ASSERT_TRUE(history.Append(big, &error)) << error;
        ++appended;
        ASSERT_LE(fs::file_size(history.path()), History::kRotateAbove);
        ASSERT_LT(appended, 2000u);
    }
    const uint64_t rotatedSize = fs::file_size(folder / "history.1.jsonl");
    EXPECT_LE(rotatedSize, History::kRotateAbove);
    // The older file must be full to within one line, so rotation did not come too early.
    EXPECT_GT(rotatedSize + lineSize, History::kRotateAbove);
    std::vector<std::string> lines;
    ASSERT_TRUE(history.ReadLines(lines, &error));
    // No line is lost in the first rotation. If 900 lines fit, the 901st append rotates, and
    // reading gives 900 older lines and 1 new one.
    EXPECT_EQ(lines.size(), appended);
    // Another full generation later, the first one is gone.
    for (size_t i = 0; i < appended; ++i) ASSERT_TRUE(history.Append(big, &error)) << error;
    // With the same 900 lines to a file, 901 more appends fill the current file, rotate at the
    // 900th and leave 2 lines in the new one. Reading then gives 902 lines: at least 901, but
    // fewer than 1802 because the first 900 were dropped.
    ASSERT_TRUE(history.ReadLines(lines, &error));
    EXPECT_LT(lines.size(), 2 * appended);
    EXPECT_GE(lines.size(), appended);
}

// What a power cut, a full disk or an older version leaves must not swallow the next record:
// it stays as it is, and the new line starts a line of its own. A file already past 1 MiB is
// rotated by the next append.
TEST_F(HistoryTest, AnAppendStartsAFreshLineAfterWhatWasLeft) {
    const std::string cut = "{\"time\":\"2026-01-01T00:00:00Z\",\"id\":\"old\",\"result\":\"succ";
    std::string full;  // whole lines past the rotation mark: 1052672 bytes
    while (full.size() < 1052672) full += std::string(1023, 'x') + "\n";
    struct Case {
        const char* what;
        std::string before;
        bool rotates;
    } cases[] = {
        {"cut line", cut, false},
        {"6 MB line without an end", std::string(6u << 20, 'y'), true},
        {"NUL bytes", std::string(6u << 20, '\0'), true},
        {"a few NUL bytes", std::string(100, '\0'), false},
        {"past 1 MiB", full, true},
        {"ends in a line end", "{}\n", false},
    };
    // A lambda per case, so that a failed ASSERT ends that case alone.
    auto check = [this](const Case& c, const fs::path& sub) {
        fs::create_directory(sub);
        const History history((sub / "history.jsonl").string());
        Spill(history.path(), c.before);
        std::string error;
        ASSERT_TRUE(history.Append(Entry("success"), &error)) << error;
        const std::string now = Slurp(history.path());
        std::string newLine;
        if (c.rotates) {
            EXPECT_EQ(Slurp(history.rotatedPath()), c.before);
            newLine = now;
        } else {
            EXPECT_FALSE(fs::exists(history.rotatedPath()));
            ASSERT_EQ(now.compare(0, c.before.size(), c.before), 0);
            // The line end the cut line lacked, then the entry.
            const std::string added = now.substr(c.before.size());
            if (c.before.back() == '\n') {
                newLine = added;
            } else {
                ASSERT_EQ(added.front(), '\n');
                newLine = added.substr(1);
            }
        }
        EXPECT_LE(now.size(), History::kRotateAbove);
        ASSERT_FALSE(newLine.empty());
        EXPECT_EQ(newLine.find('\n'), newLine.size() - 1);
        JsonValue entry;
        ASSERT_TRUE(JsonValue::Parse(newLine.substr(0, newLine.size() - 1), entry));
        EXPECT_EQ(entry.Find("result")->string(), "success");
        // Read back, the left-over is one line of its own, held in part when it is long.
        const auto lines = Walk(history, History::Order::NewestFirst);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].first, newLine.substr(0, newLine.size() - 1));
        if (!c.rotates || c.before.find('\n') == std::string::npos) {
            const std::string left = c.before.substr(0, c.before.find('\n'));
            EXPECT_EQ(lines[1].second, left.size());
            EXPECT_EQ(lines[1].first, left.substr(0, History::kLineKept));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c, folder / std::to_string(&c - cases));
    }
}

// Read from either end, the lines are the same ones: long lines, lines across the pieces the
// files are read in, empty lines skipped, a last line without its end; newest first can stop.
TEST_F(HistoryTest, ReadsTheSameLinesFromEitherEnd) {
    const History history((folder / "history.jsonl").string());
    const std::string longLine(History::kLineKept + 5, 'L');
    Spill(history.rotatedPath(), "old1\n\n" + std::string(70000, 'a') + "\nold2\n");
    Spill(history.path(), "\n" + longLine + "\nnew1\n" + std::string(131071, 'b') + "\nnew2");
    const auto oldest = Walk(history, History::Order::OldestFirst);
    auto newest = Walk(history, History::Order::NewestFirst);
    std::reverse(newest.begin(), newest.end());
    EXPECT_EQ(oldest, newest);
    const std::vector<uint64_t> lengths = {4, 70000, 4, longLine.size(), 4, 131071, 4};
    ASSERT_EQ(oldest.size(), lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(oldest[i].second, lengths[i]) << i;
        EXPECT_EQ(oldest[i].first.size(), std::min<uint64_t>(lengths[i], History::kLineKept));
    }
    EXPECT_EQ(oldest.front().first, "old1");
    EXPECT_EQ(oldest.back().first, "new2");
    std::vector<std::string> seen;
    std::string error;
    ASSERT_TRUE(history.ForEachLine(
        History::Order::NewestFirst,
        [&seen](const History::Line& line) {
            seen.push_back(line.text.substr(0, 4));
            return seen.size() < 3;
        },
        &error));
    EXPECT_EQ(seen, (std::vector<std::string>{"new2", "bbbb", "new1"}));
}

// A reader in the middle of its walk (its output stalled by a pager, say) holds no lock and
// blocks no rotation; it goes on with the files as they were when it began.
TEST_F(HistoryTest, AReaderNeverHoldsUpAWriter) {
    const History history((folder / "history.jsonl").string());
    for (const History::Order order : {History::Order::OldestFirst, History::Order::NewestFirst}) {
        Spill(history.rotatedPath(), "r1\nr2\n");
        Spill(history.path(), "c1\n" + std::string(History::kRotateAbove - 3, 'c') + "\n");
        std::vector<std::string> seen;
        std::string error;
        ASSERT_TRUE(history.ForEachLine(
            order,
            [&](const History::Line& line) {
                if (seen.empty()) {
                    const auto start = std::chrono::steady_clock::now();
                    EXPECT_TRUE(history.Append(Entry("success"), &error)) << error;
                    EXPECT_LT(std::chrono::steady_clock::now() - start,
                              std::chrono::milliseconds(History::kLockWaitMs));
                }
                seen.push_back(line.text.substr(0, 2));
                return true;
            },
            &error))
            << error;
        if (order == History::Order::NewestFirst) std::reverse(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"r1", "r2", "c1", "cc"}));
        // The append rotated all the same.
        EXPECT_EQ(Slurp(history.rotatedPath()).substr(0, 3), "c1\n");
        EXPECT_EQ(Walk(history, History::Order::OldestFirst).size(), 3u);
    }
}

// 32 writers at once, round after round, on a history just short of the rotation mark: every
// old line and every new one is still there, and no file grows past 1 MiB and one line.
TEST_F(HistoryTest, ConcurrentWritersLoseNoLine) {
    const History history((folder / "history.jsonl").string());
    constexpr int kWriters = 32;
    constexpr int kRounds = 6;
    HistoryEntry big = Entry("success");
    big.name = std::string(900, 'n');
    big.time = "2026-12-16T16:40:00Z";
    big.host = "bench";
    const size_t lineSize = big.ToJson().Dump().size() + 1;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        fs::remove(history.rotatedPath());
        // Short of the mark by less than the round's lines, so that one rotation must happen.
        std::string old;
        size_t oldLines = 0;
        while (old.size() + 1024 < History::kRotateAbove - 8 * lineSize) {
            old += "{\"old\":" + std::to_string(oldLines++) + ",\"pad\":\"" +
                   std::string(1000, ' ') + "\"}\n";
        }
        Spill(history.path(), old);
        std::vector<std::thread> writers;
        std::vector<std::string> errors(kWriters);
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                HistoryEntry e = big;
                e.id = "writer-" + std::to_string(w);
                if (!history.Append(e, &errors[w])) errors[w] += " (failed)";
            });
        }
        for (auto& t : writers) t.join();
        for (const std::string& e : errors) EXPECT_EQ(e, "");
        std::set<std::string> ids;
        size_t olds = 0;
        for (const auto& [text, length] : Walk(history, History::Order::OldestFirst)) {
            JsonValue line;
            ASSERT_TRUE(JsonValue::Parse(text, line)) << text.substr(0, 80);
            if (line.Find("old"))
                ++olds;
            else
                ids.insert(line.Find("id")->string());
        }
        EXPECT_EQ(olds, oldLines);
        EXPECT_EQ(ids.size(), static_cast<size_t>(kWriters));
        for (const std::string& p : {history.path(), history.rotatedPath()}) {
            EXPECT_LE(fs::file_size(p), History::kRotateAbove + lineSize) << p;
        }
    }
}

// A lock another program keeps is waited for a few seconds, then the write is not recorded and
// the reason names the lock; the file is left alone.
TEST_F(HistoryTest, AnAppendGivesUpOnALockHeldElsewhere) {
    const History history((folder / "history.jsonl").string());
    Spill(history.path(), "{}\n");
    FileLock other;
    ASSERT_EQ(other.Acquire(history.lockPath(), FileLock::Mode::Exclusive, 0), 0);
    FileLock shared;
    EXPECT_EQ(shared.Acquire(history.lockPath(), FileLock::Mode::Shared, 50), ETIMEDOUT);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(history.Append(Entry("success"), &error));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(History::kLockWaitMs));
    EXPECT_NE(error.find(history.lockPath()), std::string::npos) << error;
    EXPECT_NE(error.find("not recorded"), std::string::npos) << error;
    EXPECT_EQ(Slurp(history.path()), "{}\n");
    // Given up, it is free again; readers share it.
    other.Release();
    ASSERT_EQ(shared.Acquire(history.lockPath(), FileLock::Mode::Shared, 0), 0);
    FileLock second;
    EXPECT_EQ(second.Acquire(history.lockPath(), FileLock::Mode::Shared, 0), 0);
    EXPECT_EQ(Walk(history, History::Order::OldestFirst).size(), 1u);
}

// A history that is a link, a folder, or in a place that cannot be made is refused with the
// path in the reason, and nothing behind a link is touched.
TEST_F(HistoryTest, RefusesLinksAndFoldersNamingThePath) {
    std::string error;
    // First case: a folder stands where the history file should be.
    const History asFolder((folder / "dir.jsonl").string());
    fs::create_directory(asFolder.path());
    EXPECT_FALSE(asFolder.Append(Entry("success"), &error));
    EXPECT_NE(error.find(asFolder.path()), std::string::npos) << error;

    // Second case: the parent is an ordinary file, so the folder cannot be made. The reason has to
    // name that file.
    const History underFile((folder / "file" / "history.jsonl").string());
    std::ofstream(folder / "file") << "x";
    EXPECT_FALSE(underFile.Append(Entry("success"), &error));
    EXPECT_NE(error.find((folder / "file").string()), std::string::npos) << error;

    std::ofstream(folder / "target") << "keep\n";
    std::error_code ec;
    fs::create_symlink(folder / "target", folder / "link.jsonl", ec);
    // Creating a link can need a privilege on Windows. The checks above have already run; only the
    // link cases are skipped.
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    const History link((folder / "link.jsonl").string());
    EXPECT_FALSE(link.Append(Entry("success"), &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(Slurp(folder / "target"), "keep\n");
    std::vector<std::string> lines;
    // Reading refuses the link too, although its target is a readable file.
    EXPECT_FALSE(link.ReadLines(lines, &error));
    // A link to nothing: an ordinary open for appending would follow it and create the target, so
    // the test checks that "nowhere" still does not exist.
    fs::create_symlink(folder / "nowhere", folder / "dangling.jsonl", ec);
    EXPECT_FALSE(History((folder / "dangling.jsonl").string()).Append(Entry("x"), &error));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// Where the user's history lives: $XDG_STATE_HOME (absolute only), else ~/.local/state; on
// Windows %LOCALAPPDATA%.
TEST(HistoryLocation, FollowsTheSystemsConvention) {
#ifdef _WIN32
    test::SetEnv("LOCALAPPDATA", "C:\\Users\\tech\\AppData\\Local");
    EXPECT_EQ(History::ForUser().path(),
              "C:\\Users\\tech\\AppData\\Local\\CamFlashAgent\\history.jsonl");
    EXPECT_EQ(History::ForUser().rotatedPath(),
              "C:\\Users\\tech\\AppData\\Local\\CamFlashAgent\\history.1.jsonl");
    test::UnsetEnv("LOCALAPPDATA");
    // Without the variable there is no place for a history, and the path is empty rather than a
    // guess.
    EXPECT_EQ(History::ForUser().path(), "");
#else
    const char* home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may not survive the changes to the
    // environment below.
    const std::string savedHome = home ? home : "";
    // The slash at the end must not be doubled in the resulting path.
    test::SetEnv("XDG_STATE_HOME", "/srv/state/");
    EXPECT_EQ(History::ForUser().path(), "/srv/state/CamFlashAgent/history.jsonl");
    // A relative value is ignored, so the result is the same as with the variable unset, which is
    // checked next.
    test::SetEnv("XDG_STATE_HOME", "relative/state");
    test::SetEnv("HOME", "/home/tech");
    EXPECT_EQ(History::ForUser().path(), "/home/tech/.local/state/CamFlashAgent/history.jsonl");
    test::UnsetEnv("XDG_STATE_HOME");
    EXPECT_EQ(History::ForUser().path(), "/home/tech/.local/state/CamFlashAgent/history.jsonl");
    test::UnsetEnv("HOME");
    EXPECT_EQ(History::ForUser().path(), "");
    std::string error;
    // An empty path makes Append fail with a reason instead of writing somewhere else.
    EXPECT_FALSE(History::ForUser().Append(HistoryEntry{}, &error));
    EXPECT_FALSE(error.empty());
    // HOME is put back because later tests run in the same process.
    if (!savedHome.empty()) test::SetEnv("HOME", savedHome.c_str());
#endif
}

}  // namespace
}  // namespace camflash
