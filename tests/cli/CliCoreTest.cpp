// The parts of camflash that take bytes and arguments: argument parsing,
// JSON, the progress arithmetic, and whole runs on simulated
// cameras made in this process (names and faults that CAMFLASH_SIM cannot express).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "PortableTest.h"
#include "PrivateStateFolder.h"
#include "TerminalSafety.h"
#include "cli/Camflash.h"
#include "cli/CliCommand.h"
#include "cli/CommandLine.h"
#include "cli/FlashProgress.h"
#include "cli/JsonValue.h"
#include "device/DeviceInfo.h"
#include "device/sim/SimBackend.h"

namespace camflash {
namespace {

// Reads each result from two places: options that hold for all commands from globals, the
// command's own through ValuesAs. ValuesAs gives a null pointer when the chosen command has no
// values of the type asked for, hence the ASSERT_NE before a pointer is used.
TEST(ParseCommandLine, AcceptsTheDocumentedForms) {
    // Mixes the two ways to give a value, as the next word and after "=", and puts global options
    // before the command word. The program's own name is not part of the list.
    const auto p = ParseCommandLine({"--backend", "sim", "--json", "flash", "-d", "/dev/video2",
                                     "--protocol=block", "--yes", "--force", "--wait=5", "fw.img"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_NE(p.chosen, nullptr);
    EXPECT_STREQ(p.chosen->name(), "flash");
    EXPECT_EQ(p.globals.backend, "sim");
    EXPECT_TRUE(p.globals.json);
    const FlashOptions* flash = p.ValuesAs<FlashOptions>();
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->device, "/dev/video2");
    EXPECT_EQ(flash->protocol, UploadProtocol::Block);
    EXPECT_TRUE(flash->yes && flash->force);
    EXPECT_EQ(flash->waitSeconds, 5);
    EXPECT_EQ(flash->file, "fw.img");

    // Here -v follows the command word and still lands in globals, so global options are not tied
    // to a place in the line.
    const auto w = ParseCommandLine({"flash", "--wait", "x.img", "-v"});
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_NE(w.ValuesAs<FlashOptions>(), nullptr);
    // a word that is no number stays a FILE
    EXPECT_EQ(w.ValuesAs<FlashOptions>()->waitSeconds, kDefaultWaitSeconds);
    EXPECT_EQ(w.ValuesAs<FlashOptions>()->file, "x.img");
    EXPECT_TRUE(w.globals.verbose);

    const auto n = ParseCommandLine({"names", "--uvc", "", "--uac=Mic", "-d", "1"});
    ASSERT_TRUE(n.ok) << n.error;
    ASSERT_NE(n.ValuesAs<NamesOptions>(), nullptr);
    EXPECT_EQ(n.ValuesAs<NamesOptions>()->uvcName, "");  // an empty name reaches the name rules
    EXPECT_EQ(n.ValuesAs<NamesOptions>()->uacName, "Mic");

    // "--" ends the options, so a file whose name begins with dashes can still be given.
    const auto dash = ParseCommandLine({"inspect", "--", "--odd-name.img"});
    ASSERT_TRUE(dash.ok) << dash.error;
    ASSERT_NE(dash.ValuesAs<InspectOptions>(), nullptr);
    EXPECT_EQ(dash.ValuesAs<InspectOptions>()->file, "--odd-name.img");

    // Compares addresses: HelpCommand() refers to one lasting object, and --help puts it in the
    // place of the command that was typed, here list.
    EXPECT_EQ(ParseCommandLine({"list", "--help"}).chosen, &HelpCommand());
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
}

// What getopt_long users type means what the spelled-out form means.
TEST(ParseCommandLine, GetoptForms) {
    // One parsed line flattened to the values the rows care about, so that a row is compared in
    // one go. wait stays empty for a command that has no such option, which differs from flash's
    // default.
    struct Seen {
        std::optional<std::string> device;
        std::optional<int> wait;
        std::string file;
        bool yes, verbose;
        bool operator==(const Seen&) const = default;
    };
    // Expected values stand in the order device, wait, file, yes, verbose. In "-vyd1" the letters
    // are read in turn: v and y take no value, d takes the rest, so the device is "1". --wait
    // takes the next word just when it is a number: with "5" the wait is 5, with "a.img" the
    // default stays and the word is the file. "--" after it also keeps the default, and the "5"
    // behind it becomes the file.
    const struct {
        std::vector<std::string> args;
        Seen expected;
    } cases[] = {
        {{"info", "-d0"}, {"0", {}, "", false, false}},
        {{"info", "-d", "0"}, {"0", {}, "", false, false}},
        {{"info", "--device=0"}, {"0", {}, "", false, false}},
        {{"-d", "/dev/video2", "info"}, {"/dev/video2", {}, "", false, false}},
        {{"flash", "--wait", "5", "a.img"}, {{}, 5, "a.img", false, false}},
        {{"flash", "a.img", "--wait", "90"}, {{}, 90, "a.img", false, false}},
        {{"flash", "--wait", "a.img"}, {{}, kDefaultWaitSeconds, "a.img", false, false}},
        {{"flash", "--wait", "--", "5"}, {{}, kDefaultWaitSeconds, "5", false, false}},
        {{"flash", "-vyd1", "a.img"}, {"1", {}, "a.img", true, true}},
        {{"flash", "-yv", "--", "-d0"}, {{}, {}, "-d0", true, true}},
    };
    for (const auto& c : cases) {
        const auto p = ParseCommandLine(c.args);
        ASSERT_TRUE(p.ok) << c.args[0] << " " << c.args[1] << ": " << p.error;
        // Both info and flash answer to OneDevice, so the device can be read without knowing which
        // of the two was chosen.
        ASSERT_NE(p.ValuesAs<OneDevice>(), nullptr);
        Seen seen{p.ValuesAs<OneDevice>()->device, {}, "", false, p.globals.verbose};
        // Null for the info rows, which then keep the blank values. The commas make the three
        // assignments one statement, so that all of them hang on the if.
        if (const FlashOptions* f = p.ValuesAs<FlashOptions>())
            seen.wait = f->waitSeconds, seen.file = f->file, seen.yes = f->yes;
        EXPECT_TRUE(seen == c.expected) << c.args[0] << " " << c.args[1];
    }
}

// Errors name the mistake and what is allowed, and a likely typo its correction.
TEST(ParseCommandLine, ErrorsSayWhatIsAllowed) {
    // `says` is a fragment that the error must contain, not the whole text. Two rows mark limits
    // of the optional value of --wait: "0" is a number, so it is taken as the seconds and refused
    // for its range instead of becoming a file, and after "=" even "abc" is taken as the value. A
    // value that is required is taken even if it starts with a dash, as "-1" after -n.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"flsh", "a.img"}, "unknown command 'flsh'; did you mean flash?"},
        {{"ifno"}, "did you mean info?"},
        {{"factory"}, "did you mean factory-reset?"},
        {{"help", "inspcet"}, "did you mean inspect?"},
        {{"list", "--jsn"}, "unknown option '--jsn'; did you mean --json?"},
        {{"flash", "--wiat=5", "a.img"}, "did you mean --wait?"},
        {{"info", "-device", "0"}, "unexpected argument '0'"},  // -d "evice", then a word
        {{"info", "--dev", "0"}, "did you mean --device?"},
        {{"reboot", "--force"}, "--force is not an option of reboot; flash takes it"},
        {{"list", "-d0"},
         "-d is not an option of list; info, flash, names, reboot, factory-reset, check, "
         "history and recover take it"},
        {{"flash", "--wait", "0", "a.img"}, "from 1 to 86400"},
        {{"flash", "--wait=abc", "a.img"}, "'abc' is not a number of seconds"},
        {{"flash", "--protocol", "usb", "a.img"}, "use eeprom, packet or block"},
        {{"--backend", "macos", "list"}, "use linux, windows or sim"},
        {{"flash", "--wait", "5", "a.img", "b.img"}, "unexpected argument 'b.img'"},
        {{"list", "--json=1"}, "--json takes no value"},
        {{"info", "-x"}, "unknown option '-x'"},
        // Counts have their own ranges, not that of the seconds of --wait.
        {{"flash", "--jobs", "0", "a.img"},
         "--jobs: '0' is not a count of cameras; use a whole number from 1 to 1000"},
        {{"flash", "-j1001", "a.img"}, "use a whole number from 1 to 1000"},
        {{"history", "-n", "0"}, "-n: '0' is not a count; use a whole number from 1 to 1000000"},
        {{"history", "--count=1000001"}, "from 1 to 1000000"},
        {{"history", "-n", "-1"}, "-n: '-1' is not a count"},
    };
    for (const auto& c : cases) {
        const auto p = ParseCommandLine(c.args);
        EXPECT_FALSE(p.ok) << c.says;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
    }
    // Compared whole, unlike the rows above: when no known name is near, nothing may follow the
    // unknown word.
    EXPECT_EQ(ParseCommandLine({"frobnicate"}).error, "unknown command 'frobnicate'");
    // The command word is kept although the line was refused, so a caller can still tell which
    // command the error belongs to.
    EXPECT_EQ(ParseCommandLine({"flash", "--wiat", "a.img"}).command, "flash");
}

// pack's --version V is the release once the command word has come; elsewhere, and before the
// command word, --version is the flag that prints the program's version.
TEST(ParseCommandLine, PackTakesItsOwnVersion) {
    // Each --model adds one pair, in the order given. The two halves are hexadecimal in either
    // case: "046D:0825" becomes 0x046d and 0x0825.
    const auto p = ParseCommandLine({"pack", "fw.img", "--version", "2.0.17", "--model",
                                     "046D:0825", "--model=1209:0001", "-o", "fw.cab"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.version);
    const PackArguments* pack = p.ValuesAs<PackArguments>();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->version, "2.0.17");
    EXPECT_EQ(pack->image, "fw.img");
    EXPECT_EQ(pack->output, "fw.cab");
    const std::vector<std::pair<uint16_t, uint16_t>> models = {{0x046d, 0x0825}, {0x1209, 0x0001}};
    EXPECT_EQ(pack->models, models);
    EXPECT_TRUE(ParseCommandLine({"list", "--version"}).version);
    EXPECT_TRUE(ParseCommandLine({"--version", "pack"}).version);

    // Each pack row has one thing missing or malformed and is otherwise complete, so the expected
    // message can come from that alone. A release needs three numbers ("2.0" is too short) and no
    // leading "v"; a USB id needs four hex digits on both sides of a colon, and 0000:0000 is
    // refused despite its right shape. Keep new rows to one mistake, or the order of the parser's
    // checks decides which message comes.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"pack", "fw.img", "--model", "046d:0825", "-o", "x.cab"}, "pack needs --version V"},
        {{"pack", "fw.img", "--version", "2.0", "--model", "046d:0825", "-o", "x.cab"},
         "'2.0' is not a release version"},
        {{"pack", "fw.img", "--version", "v2.0.1", "--model", "046d:0825", "-o", "x.cab"},
         "not a release version"},
        {{"pack", "fw.img", "--version", "2.0.1", "-o", "x.cab"}, "pack needs --model"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "046d:825", "-o", "x.cab"},
         "'046d:825' is not a USB id"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "046d-0825", "-o", "x.cab"},
         "is not a USB id"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "0x46d:0825", "-o", "x.cab"},
         "is not a USB id"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "0000:0000", "-o", "x.cab"},
         "is not a USB id"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "046d:0825"}, "pack needs -o"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "046d:0825", "--requires", "x", "-o",
          "x.cab"},
         "--requires: 'x' is not a release version"},
        {{"pack", "fw.img", "--version", "2.0.1", "--model", "046d:0825", "--name", "a\nb", "-o",
          "x.cab"},
         "--name: the text holds a control character"},
        {{"pack", "--version", "2.0.1", "--model", "046d:0825", "-o", "x.cab"},
         "pack needs an IMAGE"},
        {{"keygen"}, "keygen needs -o DIR"},
        {{"keygen", "-o", ""}, "--output needs a folder"},
    };
    for (const auto& c : refused) {
        const auto r = ParseCommandLine(c.args);
        EXPECT_FALSE(r.ok) << c.says;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
}

// An empty result means that there is nothing to suggest. An abbreviation counts when it begins
// exactly one known name: "lis" begins just list, while "f" begins both flash and factory-reset.
// "falsh" begins none and is found by its closeness to flash.
TEST(NearestName, TyposAndAbbreviationsOnly) {
    const std::vector<std::string> known = {"flash", "factory-reset", "info", "inspect", "list"};
    EXPECT_EQ(NearestName("falsh", known), "flash");  // two letters swapped
    EXPECT_EQ(NearestName("lis", known), "list");     // an abbreviation
    EXPECT_EQ(NearestName("f", known), "");           // an abbreviation of two names
    EXPECT_EQ(NearestName("in", known), "");          // info and inspect
    EXPECT_EQ(NearestName("reboot", known), "");      // nothing near
    EXPECT_EQ(NearestName("", known), "");
}

// Each command's help: its usage, only its own options, an example; help COMMAND and
// COMMAND --help show it.
TEST(CommandHelp, EachCommandHasItsOwn) {
    // `has` and `hasNot` are fragments of the help text. The second list catches an option or a
    // phrase of another command slipping in, which the first could not show.
    const struct {
        const char* command;
        std::vector<const char*> has, hasNot;
    } cases[] = {
        {"list",
         {"usage: camflash list\n", "--json", "index, node, id", "serial:TEXT"},
         {"--device", "--wait"}},
        {"info", {"usage: camflash info [-d DEV]", "-d, --device DEV"}, {"--yes", "--uvc"}},
        {"flash",
         {"usage: camflash flash [-d DEV]", "       camflash flash --all", "--wait[=SECONDS]",
          "--protocol P", "--force", "--all", "-y, --yes"},
         {"--uvc"}},
        {"inspect", {"usage: camflash inspect FILE"}, {"--device", "--yes"}},
        {"names", {"--uvc NAME", "--uac NAME", "1 to 32 characters"}, {"--wait"}},
        {"reboot", {"-y, --yes", "-d, --device"}, {"--force"}},
        {"factory-reset", {"-y, --yes"}, {"--protocol"}},
        {"help", {"usage: camflash help [COMMAND]"}, {"--device"}},
        // Each option in its command's words: no flash wording in check or recover.
        {"check",
         {"--expect-version V", "must report to be current", "--all"},
         {"not written", "--wait", "--force"}},
        {"recover",
         {"--wait[=SECONDS]", "each of the two waits", "--ram-only", "serial:TEXT"},
         {"after flashing", "new USB version"}},
        {"history", {"-n, --count N", "(1 to 1000000)"}, {"--wait", "--yes"}},
    };
    for (const auto& c : cases) {
        // The checks below sit on the same lines for all the commands; the trace tells which one
        // failed.
        SCOPED_TRACE(c.command);
        const std::string help = CommandHelpText(c.command);
        for (const char* text : c.has) EXPECT_NE(help.find(text), std::string::npos) << text;
        for (const char* text : c.hasNot) EXPECT_EQ(help.find(text), std::string::npos) << text;
        // The example must follow its heading directly and start with the command itself. The next
        // check wants the command in the general usage too, at the start of a line indented by two
        // spaces, so a new command has to be added in both texts.
        EXPECT_NE(help.find(std::string("Example:\n  camflash ") + c.command), std::string::npos);
        EXPECT_NE(UsageText().find(std::string("\n  ") + c.command), std::string::npos);
        // Help may be asked for after the command word, by the help command, or before the word
        // and again after it. All three must end in the same command and topic; the repeated
        // request in the last form is no error.
        for (const std::vector<std::string>& args : {std::vector<std::string>{c.command, "--help"},
                                                     {"help", c.command},
                                                     {"--help", c.command, "-h"}}) {
            const auto p = ParseCommandLine(args);
            ASSERT_TRUE(p.ok) << p.error;
            EXPECT_EQ(p.chosen, &HelpCommand());
            ASSERT_NE(p.ValuesAs<HelpOptions>(), nullptr);
            EXPECT_EQ(p.ValuesAs<HelpOptions>()->topic, c.command);
        }
    }
    // An unknown command gives an empty text, so a caller has to test for that before printing.
    EXPECT_EQ(CommandHelpText("frobnicate"), "");
    // Without a command word the topic is empty, and that is no error: both forms stand for help
    // in general.
    for (const char* help : {"help", "--help"}) {
        const auto p = ParseCommandLine({help});
        ASSERT_NE(p.ValuesAs<HelpOptions>(), nullptr) << help;
        EXPECT_EQ(p.ValuesAs<HelpOptions>()->topic, "") << help;
    }
}

// flash takes several cameras: -d repeated or as a list, or --all; one -d stays one camera.
TEST(ParseCommandLine, SeveralCamerasForFlash) {
    // -d may be repeated, and each value may itself be a list split at commas: "0,/dev/video4" and
    // then "3" give three entries in the order typed.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> devices;
        bool all, several;
    } cases[] = {
        {{"flash", "-d", "0", "a.img"}, {"0"}, false, false},
        {{"flash", "-d", "0", "-d", "2", "a.img"}, {"0", "2"}, false, true},
        {{"flash", "-d", "0,/dev/video4", "--device=3", "a.img"},
         {"0", "/dev/video4", "3"},
         false,
         true},
        {{"flash", "--all", "--yes", "a.img"}, {}, true, true},
    };
    for (const auto& c : cases) {
        const auto p = ParseCommandLine(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        const FlashOptions* flash = p.ValuesAs<FlashOptions>();
        ASSERT_NE(flash, nullptr);
        EXPECT_EQ(flash->devices, c.devices);
        EXPECT_EQ(flash->all, c.all);
        // --all counts as several although its list of devices is empty, so the length of the list
        // alone does not tell whether one camera or more are meant.
        EXPECT_EQ(flash->Several(), c.several);
        // `device` holds the first entry of the list, so code that knows a single camera reads the
        // same one. Under --all there is no entry to compare with.
        if (!c.devices.empty()) {
            EXPECT_EQ(flash->device, c.devices.front());
        }
    }
    // Other commands keep one device, as given.
    const auto info = ParseCommandLine({"info", "-d", "0,1"});
    ASSERT_TRUE(info.ok);
    ASSERT_NE(info.ValuesAs<OneDevice>(), nullptr);
    EXPECT_EQ(info.ValuesAs<OneDevice>()->device, "0,1");
    EXPECT_EQ(info.ValuesAs<SeveralDevices>(), nullptr);  // no list of devices at all
}

TEST(ParseCommandLine, RejectsWhatIsNotUsable) {
    // These lines need only fail with some message; the wording is checked in the tests above. The
    // first is an empty command line. An empty entry in a device list is refused, not skipped,
    // whether in the middle ("0,,2") or at the end ("0,"). --all and -d exclude each other, and
    // --wait=99999999 lies beyond the limit of 86400 seconds.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"flash"},
        {"flash", "a.img", "b.img"},
        {"inspect"},
        {"list", "-d", "0"},
        {"info", "--yes"},
        {"info", "-d"},
        {"reboot", "--force"},
        {"flash", "--protocol", "usb", "a.img"},
        {"flash", "--wait=0", "a.img"},
        {"flash", "--wait=abc", "a.img"},
        {"flash", "--wait=99999999", "a.img"},
        {"--backend", "macos", "list"},
        {"--backend"},
        {"names", "--uvc"},
        {"inspect", "--uvc", "x", "a.img"},
        {"list", "--json=1"},
        {"list", "--bogus"},
        {"flash", "--all", "-d", "0", "a.img"},
        {"flash", "-d", "0,,2", "a.img"},
        {"flash", "-d", "0,", "a.img"},
        {"flash", "--all=1", "a.img"},
        {"reboot", "--all"},
        {"info", "--all"},
    };
    for (const auto& args : bad) {
        const auto p = ParseCommandLine(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(p.ok) << joined;
        EXPECT_FALSE(p.error.empty()) << joined;
    }
}

TEST(JsonValue, WritesParseableText) {
    // One value for each way of writing. Quote, backslash, newline and the control byte 01 are
    // escaped, while a valid three-byte UTF-8 character passes through as it is. The lone byte FF
    // is not UTF-8 and becomes U+FFFD, the bytes EF BF BD. 4000000000 is above the largest signed
    // 32-bit number, 2147483647, and must not turn negative.
    JsonValue doc = JsonValue::Object();
    doc.Set("text", std::string("q\"b\\s\n\x01") + "\xE6\x91\x84")
        .Set("bad", std::string("a\xFF"))
        .Set("n", -5)
        .Set("none", JsonValue())
        .Set("list", JsonValue::Array().Push(true).Push(uint32_t{4000000000u}));
    doc.Set("n", 7);  // replaces, keeps the position
    // Members come out in the order of their first Set: "n" stands third with its new value 7,
    // although that was set last.
    EXPECT_EQ(doc.Dump(),
              "{\"text\":\"q\\\"b\\\\s\\n\\u0001\xE6\x91\x84\",\"bad\":\"a\xEF\xBF\xBD\","
              "\"n\":7,\"none\":null,\"list\":[true,4000000000]}");
}

// The code starts at -1, which none of the tests expects, so a run that never took place cannot
// pass for one that ended with 0 or 1.
struct RunOutput {
    int code = -1;
    std::string out, err;
};

// camflash ARGS in this process, on `cameras` simulated cameras configured with `config`;
// `adjust` may then change single cameras.
RunOutput RunOnSim(const std::vector<std::string>& args, size_t cameras,
                   const sim::SimCameraConfig& config,
                   const std::function<void(SimBackend&)>& adjust = {}) {
    std::FILE* out = test::ScratchFile();
    std::FILE* err = test::ScratchFile();
    // One of the two may have been opened, so whichever exists is closed. ADD_FAILURE is used
    // because the ASSERT macros return without a value, which a function with a result cannot do.
    if (!out || !err) {
        ADD_FAILURE() << "no scratch file for the output";
        for (std::FILE* f : {out, err})
            if (f) std::fclose(f);
        return {};
    }
    RunOutput r;
    CliSeams seams;
    // The run gets its cameras from here, whatever backend name it passes. `adjust` is applied
    // before the backend is handed over, so the changes hold from the first request on. Capturing
    // by reference is enough, since RunCamflash returns before these locals end.
    seams.createBackend = [&](const std::string&, std::string*) -> std::unique_ptr<DeviceBackend> {
        auto backend = std::make_unique<SimBackend>(cameras, config);
        if (adjust) adjust(*backend);
        return backend;
    };
    r.code = RunCamflash(args, CliStreams{out, err, false, false}, seams);
    r.out = test::ReadBack(out);
    r.err = test::ReadBack(err);
    return r;
}

TEST(CamflashRun, CameraNamesCannotSteerTheTerminal) {
    // The name tries to clear the screen, set the window title, start a line that looks like a
    // success message, and begin a sequence with the single control character U+009B, the bytes C2
    // 9B. The literal is split before "1m" because a \x escape swallows all hex digits after it,
    // and \x9B1 would not fit a char.
    sim::SimCameraConfig config;
    // The listed name keeps its bytes; names read from the camera turn \xFF into U+FFFD.
    config.name =
        "Cam\x1b[2J\x1b]0;X\x07\nFAKE: flashed OK\r\xC2\x9B"
        "1m\xFF";
    config.uacName =
        "Mic\t\x7f"
        "ok";
    const std::string shown = "Cam\\x1b[2J\\x1b]0;X\\x07\\nFAKE: flashed OK\\r\\u009b1m";
    const std::string inJson = "\"Cam\\u001b[2J\\u001b]0;X\\u0007\\nFAKE: flashed OK\\r\\u009b1m";
    const struct {
        std::vector<std::string> args;
        bool uac;  // shows the UAC name
    } cases[] = {
        {{"list"}, false},
        {{"-v", "info"}, true},
        {{"names"}, true},
        {{"names", "-d", "0"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunOutput human = RunOnSim(c.args, 1, config);
        EXPECT_EQ(human.code, 0) << human.err;
        // Standard error is checked as well as standard output, since messages can carry the
        // camera's name too.
        EXPECT_FALSE(test::SteersATerminal(human.out)) << human.out;
        EXPECT_FALSE(test::SteersATerminal(human.err)) << human.err;
        EXPECT_NE(human.out.find(shown), std::string::npos) << human.out;
        if (c.uac) {
            EXPECT_NE(human.out.find("Mic\\t\\x7fok"), std::string::npos) << human.out;
        }

        // --json is a global option, so it can go in front of any of the rows, even the one that
        // starts with -v.
        std::vector<std::string> json = {"--json"};
        json.insert(json.end(), c.args.begin(), c.args.end());
        const RunOutput doc = RunOnSim(json, 1, config);
        EXPECT_EQ(doc.code, 0) << doc.err;
        EXPECT_FALSE(test::SteersATerminal(doc.out)) << doc.out;
        // The first newline must be the last character. With empty output both sides would be the
        // same value, npos, and the search on the next line is what fails then.
        EXPECT_EQ(doc.out.find('\n'), doc.out.size() - 1);  // one document, one line
        EXPECT_NE(doc.out.find(inJson), std::string::npos) << doc.out;
        if (c.uac) {
            EXPECT_NE(doc.out.find("\"uacName\":\"Mic\\t\\u007fok\""), std::string::npos);
        }
    }
}

TEST(CamflashRun, InfoAndNamesFailWhenAnOpenedCameraAnswersNothing) {
    // Builds the `adjust` function for RunOnSim. The node is captured by value because the
    // returned function runs later, when this call's parameter is gone. Camera 1 gets a copy of
    // its own settings plus one fault; camera 0 stays as it was.
    auto refuse = [](uint32_t node) {
        return [node](SimBackend& backend) {
            sim::SimCameraConfig config = backend.camera(1).config();
            sim::SimFault fault;
            fault.node = node;  // 0: every unit
            config.faults.push_back(fault);
            backend.camera(1).SetConfig(config);
        };
    };
    // One silent camera among those asked is enough for exit code 1, even though the other one
    // answered. With -d 0 the silent camera is never asked, so the run ends with 0.
    const struct {
        std::vector<std::string> args;
        uint32_t refusedNode;  // on camera 1 of 2
        int code;
    } cases[] = {
        {{"--json", "info"}, 0, 1},
        {{"--json", "names"}, 0, 1},
        {{"--json", "info", "-d", "1"}, 0, 1},
        {{"--json", "info", "-d", "0"}, 0, 0},
        {{"--json", "info"}, 3, 0},   // the versions still came
        {{"--json", "names"}, 3, 1},  // the names were all it asked for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " -d " + c.args.back() : "") + ", node " +
                     std::to_string(c.refusedNode));
        const RunOutput r = RunOnSim(c.args, 2, {}, refuse(c.refusedNode));
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err.find("device 0 sim:0"), std::string::npos) << r.err;
        // Ties three signs together: the exit code, the message on standard error and the error
        // entry in the JSON. The two comparisons with `silent` demand the text when the camera
        // failed and its absence when it did not.
        const bool silent = c.code != 0;
        EXPECT_EQ(r.err.find("device 1 sim:1 \"Simulated Conference Camera\": no answer") !=
                      std::string::npos,
                  silent)
            << r.err;
        // What is known is still listed, the silent camera with its error.
        EXPECT_EQ(r.out.find("\"error\":\"no answer to any request\"") != std::string::npos, silent)
            << r.out;
        // Two arguments mean that no -d was given, so camera 0 is listed too and its name must be
        // there whatever camera 1 did.
        if (c.args.size() == 2) {
            EXPECT_NE(r.out.find("\"uvcName\":\"Simulated Conference Camera\""), std::string::npos)
                << r.out;
        }
    }
}

// Deciles round down, so 99 of 100 is still 9 and 10 is reached just at the end. A total of 0
// counts as finished, without a division by zero.
TEST(FlashProgress, DecilesAndBar) {
    EXPECT_EQ(FlashProgress::Decile(0, 100), 0);
    EXPECT_EQ(FlashProgress::Decile(9, 100), 0);
    EXPECT_EQ(FlashProgress::Decile(10, 100), 1);
    EXPECT_EQ(FlashProgress::Decile(99, 100), 9);
    EXPECT_EQ(FlashProgress::Decile(100, 100), 10);
    EXPECT_EQ(FlashProgress::Decile(0, 0), 10);
    // The last argument is the seconds passed. Half of 256 KiB fills 12 of the 24 cells; 128 KiB
    // in 2 seconds is 64 KiB/s, and the other 128 KiB need 2 seconds more.
    EXPECT_EQ(FlashProgress::BarLine(131072, 262144, 2.0),
              "[############------------]  50%  128.0 of 256.0 KiB  64.0 KiB/s  0:02 left");
    // With no time passed there is no rate to work out, so both the rate and the time left are
    // omitted.
    EXPECT_EQ(FlashProgress::BarLine(0, 1024, 0.0),
              "[------------------------]   0%  0.0 of 1.0 KiB");
}

}  // namespace
}  // namespace camflash
