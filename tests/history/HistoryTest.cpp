#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PortableTest.h"
#include "crypto/Digest.h"
#include "history/History.h"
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
    fs::path folder;
};

// Each append is one whole line with every documented key; the folder is made when missing.
TEST_F(HistoryTest, AppendsOneLinePerWriteWithItsFields) {
    const History history((folder / "state" / "CamFlashAgent" / "history.jsonl").string());
    std::string error;
    ASSERT_TRUE(history.Append(Entry("success"), &error)) << error;
    HistoryEntry second = Entry("not-back");
    second.serial = "SN1";
    second.after = CameraVersions{"1.4.2", "1.1.0", "3.2.1", "2.0.16"};
    second.time = "2026-12-16T16:40:00Z";
    second.host = "bench";
    ASSERT_TRUE(history.Append(second, &error)) << error;

    std::vector<std::string> lines;
    ASSERT_TRUE(history.ReadLines(lines, &error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Slurp(history.path()), lines[0] + "\n" + lines[1] + "\n");
    JsonValue first;
    ASSERT_TRUE(JsonValue::Parse(lines[0], first));
    std::vector<std::string> keys;
    for (const auto& m : first.members()) keys.push_back(m.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "host", "program", "programVersion", "id",
                                              "node", "name", "before", "file", "size", "sha256",
                                              "protocol", "result", "status", "seconds"}));
    EXPECT_EQ(first.Find("time")->string().size(), 20u);
    EXPECT_EQ(first.Find("time")->string().back(), 'Z');
    EXPECT_FALSE(first.Find("host")->string().empty());
    EXPECT_EQ(first.Find("name")->string(), "Room \"A\"");
    EXPECT_EQ(first.Find("before")->Find("usb")->string(), "2.0.15");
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
    big.name = std::string(1000, 'n');
    std::string error;
    const size_t lineSize = big.ToJson().Dump().size() + 1;  // time and host filled in later
    size_t appended = 0;
    while (!fs::exists(folder / "history.1.jsonl")) {
        ASSERT_TRUE(history.Append(big, &error)) << error;
        ++appended;
        ASSERT_LE(fs::file_size(history.path()), History::kRotateAbove);
        ASSERT_LT(appended, 2000u);
    }
    const uint64_t rotatedSize = fs::file_size(folder / "history.1.jsonl");
    EXPECT_LE(rotatedSize, History::kRotateAbove);
    EXPECT_GT(rotatedSize + lineSize, History::kRotateAbove);
    std::vector<std::string> lines;
    ASSERT_TRUE(history.ReadLines(lines, &error));
    EXPECT_EQ(lines.size(), appended);
    // Another full generation later, the first one is gone.
    for (size_t i = 0; i < appended; ++i) ASSERT_TRUE(history.Append(big, &error)) << error;
    ASSERT_TRUE(history.ReadLines(lines, &error));
    EXPECT_LT(lines.size(), 2 * appended);
    EXPECT_GE(lines.size(), appended);
}

// A history that is a link, a folder, or in a place that cannot be made is refused with the
// path in the reason, and nothing behind a link is touched.
TEST_F(HistoryTest, RefusesLinksAndFoldersNamingThePath) {
    std::string error;
    const History asFolder((folder / "dir.jsonl").string());
    fs::create_directory(asFolder.path());
    EXPECT_FALSE(asFolder.Append(Entry("success"), &error));
    EXPECT_NE(error.find(asFolder.path()), std::string::npos) << error;

    const History underFile((folder / "file" / "history.jsonl").string());
    std::ofstream(folder / "file") << "x";
    EXPECT_FALSE(underFile.Append(Entry("success"), &error));
    EXPECT_NE(error.find((folder / "file").string()), std::string::npos) << error;

    std::ofstream(folder / "target") << "keep\n";
    std::error_code ec;
    fs::create_symlink(folder / "target", folder / "link.jsonl", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    const History link((folder / "link.jsonl").string());
    EXPECT_FALSE(link.Append(Entry("success"), &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(Slurp(folder / "target"), "keep\n");
    std::vector<std::string> lines;
    EXPECT_FALSE(link.ReadLines(lines, &error));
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
    EXPECT_EQ(History::ForUser().path(), "");
#else
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    test::SetEnv("XDG_STATE_HOME", "/srv/state/");
    EXPECT_EQ(History::ForUser().path(), "/srv/state/CamFlashAgent/history.jsonl");
    test::SetEnv("XDG_STATE_HOME", "relative/state");
    test::SetEnv("HOME", "/home/tech");
    EXPECT_EQ(History::ForUser().path(), "/home/tech/.local/state/CamFlashAgent/history.jsonl");
    test::UnsetEnv("XDG_STATE_HOME");
    EXPECT_EQ(History::ForUser().path(), "/home/tech/.local/state/CamFlashAgent/history.jsonl");
    test::UnsetEnv("HOME");
    EXPECT_EQ(History::ForUser().path(), "");
    std::string error;
    EXPECT_FALSE(History::ForUser().Append(HistoryEntry{}, &error));
    EXPECT_FALSE(error.empty());
    if (!savedHome.empty()) test::SetEnv("HOME", savedHome.c_str());
#endif
}

}  // namespace
}  // namespace camflash
