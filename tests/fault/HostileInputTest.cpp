// Hostile inputs through the real entry points: image files that are too short, too long,
// sparse, not files at all or not readable; configure.ini files that are not settings; camera
// names at and past their limits; camera answers that are short, all 0xFF or unterminated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FaultRun.h"
#include "PrivateStateFolder.h"
#include "cli/Camflash.h"
#include "device/CameraName.h"
#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "res/LanguageSetting.h"
#include "upgrade/UpgradeWorkers.h"

using namespace camflash;

namespace {

// Fill byte for the load buffer, used to detect writes. It differs from the zeros that pad
// stretched images, so copied padding shows up too.
constexpr uint8_t kUntouched = 0xA5;

// GoogleTest builds a new fixture for each test, so folder and buffer start fresh there; a loop
// over several cases inside one test has to reset them itself.
class HostileInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fault::MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        // LoadBootImage gets a bare pointer and no length, so the buffer must have the full
        // kImageBufferSize before Load is called.
        buffer.assign(kImageBufferSize, kUntouched);
    }
    // GoogleTest calls this even when SetUp failed; RemoveTree does nothing for an empty folder
    // name.
    void TearDown() override { fault::RemoveTree(folder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder + "/" + name;
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before a test opens it by the returned path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Drops both reported sizes: the tests judge a load by its status and by what it left in
    // buffer.
    Status Load(const std::string& path) {
        uint32_t eepromSize = 0;
        uint32_t fileLength = 0;
        return LoadBootImage(path, buffer.data(), &eepromSize, &fileLength);
    }
    // Tells something only if buffer was refilled with kUntouched after the last successful load.
    bool BufferUntouched() const {
        for (uint8_t b : buffer)
            if (b != kUntouched) return false;
        return true;
    }
    // `camflash inspect PATH`, in this process; its exit code.
    int Inspect(const std::string& path) {
        // All output goes to /dev/null, so only the exit code counts: 3 for the files refused
        // here, 0 for a whole image.
        std::FILE* sink = std::fopen("/dev/null", "w");
        const int code = RunCamflash({"inspect", path}, CliStreams{sink, sink, false, false});
        std::fclose(sink);
        return code;
    }

    std::string folder;
    std::vector<uint8_t> buffer;
};

// A valid image whose length is stretched or cut to `length` bytes.
std::vector<uint8_t> ImageOfLength(size_t length) {
    std::vector<uint8_t> image = BootImageBuilder::Synthetic(1024);
    // Below 1024 this cuts the image, so length 3 leaves three header bytes; above it zeros are
    // appended, so 524288 is the 1024-byte image followed by 523264 zeros.
    image.resize(length, 0);
    return image;
}

TEST_F(HostileInputTest, ImageFilesOfEveryAwkwardLength) {
    struct Case {
        size_t length;
        Status load;
    };
    // The short lengths add one header byte at a time: the signature needs two bytes, then the
    // control byte and the type byte are missed in turn, and four bytes are enough to load. The
    // last two lengths sit on either side of the 512 KiB limit (512 * 1024 = 524288).
    const Case cases[] = {
        {0, kImageNoSignature},   {1, kImageNoSignature}, {2, kImageBadControl},
        {3, kImageBadType},       {4, kImageOk},          {524288, kImageOk},
        {524289, kImageTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path =
            Write("len" + std::to_string(c.length) + ".img", ImageOfLength(c.length));
        // The previous case may have loaded successfully: without the refill, the bytes of the
        // 524288-byte file would make the check after 524289 fail.
        buffer.assign(kImageBufferSize, kUntouched);
        EXPECT_EQ(Load(path), c.load);
        // A file that is too long is refused before a byte of it is read.
        if (c.load == kImageTooLarge) {
            EXPECT_TRUE(BufferUntouched());
        }
        // inspect holds the image to the stricter FX3 rules: none of these is a whole image.
        EXPECT_EQ(Inspect(path), 3);
    }
}

TEST_F(HostileInputTest, SparseGigabyteFileIsRefusedUnread) {
    const std::string path = folder + "/sparse.img";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A header that would pass by itself, so the refusal can only come from the length.
    ASSERT_EQ(::pwrite(fd, "CY\x0e\xb0", 4, 0), 4);
    // Extends the file to 1073741824 bytes as a hole, which takes up almost no disk space or time.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    EXPECT_EQ(Load(path), kImageTooLarge);
    EXPECT_TRUE(BufferUntouched());
    EXPECT_EQ(Inspect(path), 3);
}

TEST_F(HostileInputTest, PathsThatAreNotReadableFiles) {
    const std::string dir = folder + "/a folder.img";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string fifo = folder + "/fifo.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);  // nobody writes: a read would block forever
    const std::string loop = folder + "/loop.img";
    // A link that points to itself: resolving it never reaches a file, so opening it fails.
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    const std::string missing = folder + "/missing.img";
    for (const std::string& path : {dir, fifo, loop, missing}) {
        SCOPED_TRACE(path);
        // A loader that opened the FIFO in the ordinary blocking way would wait here for a writer,
        // and the test would hang instead of failing.
        EXPECT_EQ(Load(path), kImageCannotOpen);
        EXPECT_TRUE(BufferUntouched());
        EXPECT_EQ(Inspect(path), 3);
    }
}

TEST_F(HostileInputTest, SpacesAndNonAsciiInThePath) {
    const std::vector<uint8_t> image = BootImageBuilder::Synthetic(4096);
    const std::string path = Write("Firmware v1 für Kamera 相机 (neu).img", image);
    EXPECT_EQ(Load(path), kImageOk);
    // Compares only the image's own length, since the buffer is larger than the file.
    EXPECT_EQ(std::memcmp(buffer.data(), image.data(), image.size()), 0);
    EXPECT_EQ(Inspect(path), 0);
}

TEST_F(HostileInputTest, FileWithoutReadPermission) {
    const std::string path = Write("secret.img", BootImageBuilder::Synthetic(4096));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Lets other users pass through the folder, so that the child is refused by the file's own
    // mode and not by the folder's.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(Load(path), kImageCannotOpen);
        EXPECT_EQ(Inspect(path), 3);
        return;
    }
    // Permissions do not bind root: check as an unprivileged user in a child process.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const uid_t nobody = 65534;
        // The group has to change first: once the user ID is no longer root, the process may not
        // change its group.
        if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
            _exit(77);
        const bool refused = Load(path) == kImageCannotOpen && BufferUntouched();
        // The child reports through its exit code because the parent cannot see its GoogleTest
        // failures. _exit also keeps it from running TearDown, which would delete the folder under
        // the parent.
        _exit(refused && Inspect(path) == 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS is meaningful only after a normal exit; a child killed by a signal, such as a
    // crash in the loader, fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HostileInputTest, ConfigureIniThatIsNotASettingsFile) {
    std::string garbage;
    // 131 is odd, so any 256 consecutive steps yield every byte value once (7, 138, 13, ...). The
    // 4096 bytes therefore hold each value 16 times, zero and newline included.
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    const std::string longLine(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::optional<Language> language;
    };
    // The last text passes its length, 29, explicitly: built from the bare literal, the string
    // would end at the zero byte after "Chi".
    const Case cases[] = {
        {"binary garbage", garbage, std::nullopt},
        {"garbage before the section", garbage + "\n[Settings]\nlanguage=Chinese\n",
         Language::Chinese},
        {"a 1 MB line", longLine + "\n[Settings]\nlanguage=Chinese\n", Language::Chinese},
        {"a 1 MB value", "[Settings]\nlanguage=" + longLine + "\n", std::nullopt},
        {"no section", "language=Chinese\n", std::nullopt},
        {"another section", "[Other]\nlanguage=Chinese\n", std::nullopt},
        {"unterminated section", "[Settings\nlanguage=Chinese\n", std::nullopt},
        {"zero bytes inside", std::string("[Settings]\nlanguage=Chi\0nese\n", 29), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseLanguageSetting(c.text), c.language);
        // Through the file reader too.
        const std::string exeFolder = folder + "/exe";
        ::mkdir(exeFolder.c_str(), 0755);
        // Replaces the file from the previous case, which by then holds the English setting.
        std::ofstream(exeFolder + "/configure.ini", std::ios::binary) << c.text;
        const ConfigPaths paths = MakeConfigPaths(exeFolder, true, nullptr, nullptr);
        EXPECT_EQ(ReadLanguageSetting(paths), c.language);
        // Writing the language keeps whatever else the file holds and is read back.
        EXPECT_EQ(WriteLanguageSetting(paths, Language::English), kStatusOk);
        // No case expects English beforehand, so reading it back proves that the write took
        // effect.
        EXPECT_EQ(ReadLanguageSetting(paths), Language::English);
    }
}

TEST_F(HostileInputTest, CameraNamesAtAndPastTheirLimits) {
    std::string cjk32;
    // Each of these characters takes three bytes in UTF-8: 32 of them just meet the character
    // limit but make 96 bytes, so only the byte limit can reject the name.
    for (int i = 0; i < 32; ++i) cjk32 += "相";
    struct Case {
        std::string name;
        NameCheck check;
        int exitCode;
    };
    // In the last name 0xC3 opens a two-byte sequence, but the space after it is no continuation
    // byte.
    const Case cases[] = {
        {"", NameCheck::Empty, 2},
        {std::string(32, 'n'), NameCheck::Ok, 0},
        {std::string(33, 'n'), NameCheck::TooManyCharacters, 2},
        {cjk32, NameCheck::TooManyBytes, 2},
        {"bad \xC3 utf8", NameCheck::InvalidUtf8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckCameraName(c.name), c.check);
        std::FILE* sink = std::fopen("/dev/null", "w");
        setenv("CAMFLASH_SIM", "", 1);
        const int code = RunCamflash({"--backend", "sim", "names", "--yes", "--uvc", c.name},
                                     CliStreams{sink, sink, false, false});
        // The environment belongs to the whole process, so the variable must not remain for later
        // tests.
        unsetenv("CAMFLASH_SIM");
        std::fclose(sink);
        EXPECT_EQ(code, c.exitCode);
    }
}

// Answers of a camera that does not follow its own protocol.
TEST_F(HostileInputTest, CameraAnswersThatAreShortFullOrUnterminated) {
    struct Case {
        const char* what;
        sim::SimCameraConfig config;
    };
    std::vector<Case> cases;
    {
        sim::SimCameraConfig c;
        c.controlLengths[{2, 4}] = 3;  // version answers cut before the version bytes
        c.controlLengths[{2, 14}] = 1;
        c.controlLengths[{2, 9}] = 2;
        c.controlLengths[{3, 1}] = 0;
        cases.push_back({"short", c});
    }
    {
        sim::SimCameraConfig c;
        c.usbVersion.fill(0xFF);
        c.statusGroups.fill(0xFF);
        c.statusByte = 0xFF;
        c.name = std::string(60, '\xFF');
        cases.push_back({"all 0xFF", c});
    }
    {
        sim::SimCameraConfig c;
        c.statusGroups.fill('A');  // text form with no zero anywhere
        c.name = std::string(70, 'N');
        cases.push_back({"unterminated text", c});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBackend backend(1, c.config, sim::SimClock::Manual());
        CaptureVideo video(backend);
        std::vector<DeviceEntry> entries;
        ASSERT_EQ(backend.Enumerate(entries), kStatusOk);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(video.OpenDevice(&entries[0].id), kStatusOk);
        DeviceInfo info;
        // The results of this call and of QueryStatus are not checked, as a malformed answer may
        // make either fail; what counts is what ends up in the structures.
        video.ReadDeviceInfo(&info);
        DeviceInfo status;
        video.QueryStatus(&status);
        const std::optional<std::string> name = ReadCameraName(video, kSelectorUvcName);
        for (const std::string* text :
             {&info.usbVersion, &status.cameraVersion, &status.cameraDate, &status.afVersion,
              &status.afDate, &status.mcuVersion, &status.mcuDate, &status.usbVersion}) {
            EXPECT_TRUE(IsValidUtf8(*text)) << *text;
            EXPECT_LE(text->size(), 64u) << *text;
        }
        EXPECT_GE(status.status, -1);
        EXPECT_LE(status.status, 255);
        if (name) {
            EXPECT_TRUE(IsValidUtf8(*name));
            // Allows three bytes for each byte read, the UTF-8 size of the replacement character
            // U+FFFD.
            EXPECT_LE(name->size(), 3 * kNameGetLength);
        }
        // A malformed answer is not a lost camera, so the device must stay open.
        EXPECT_TRUE(video.IsOpen());
        if (std::string(c.what) == "unterminated text") {
            // The text form stops after 17 characters; the date comes from bytes 18..21.
            EXPECT_EQ(status.cameraVersion, std::string(17, 'A'));
            // 'A' is 65 (0x41): two bytes form the year, 0x4141 = 16705, and one byte each gives
            // month and day, with no range check.
            EXPECT_EQ(status.cameraDate, "16705-65-65");
            ASSERT_TRUE(name.has_value());
            // The camera holds 70 characters, of which the name read returns the first 60.
            EXPECT_EQ(*name, std::string(60, 'N'));
        }
    }
}

}  // namespace
