// SPDX-License-Identifier: GPL-3.0-or-later
// The korvalo program's command line, started as a user starts it: refused arguments, --version,
// no display, settings given on the command line, and --headless on a machine without a display.
#include <ctime>
#include <memory>
#include <regex>

#include <sys/stat.h>

#include "tests/app/app_test_support.h"
#include "tests/app/process.h"

using namespace apptest;

namespace {

// A machine with no display at all: no X, no Wayland, no Qt platform chosen.
const Process::Environment NoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int Lines(const std::string& text)
{
    return Count(text, "\n");
}

TEST(CommandLine, RefusedArgumentsAreNamedAndNothingStarts)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // what standard error must say
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option: --frobnicate"},
        {{"--start", "-x"}, "unknown option: -x"},
        {{"photo.jpg"}, "unexpected argument: photo.jpg"},
        {{"--portable"}, "unknown option: --portable"},
        {{"--port"}, "--port needs a value"},
        {{"--source="}, "--source needs a value"},
        {{"--speed", "300"}, "--speed must be 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not 300"},
        {{"--speed=48000"}, "--speed must be 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not 48000"},
        {{"--port", "/dev/" + std::string(300, 'p')}, "--port: a device name has at most"},
        {{"--destination", "/" + std::string(300, 'd')}, "--destination: a folder has at most 259 characters"},
        {{"--photos", "raw"}, "--photos must be jpeg or jpeg+raw, not raw"},
        {{"--sidecar=xmp"}, "--sidecar must be with-extension or without-extension, not xmp"},
        {{"--max-gap", "0"}, "--max-gap must be a number of seconds from 1 to 3600, not 0"},
        {{"--max-gap=3601"}, "--max-gap must be a number of seconds from 1 to 3600, not 3601"},
        {{"--max-gap=-5"}, "--max-gap must be a number of seconds from 1 to 3600, not -5"},
        {{"--max-gap=90s"}, "--max-gap must be a number of seconds from 1 to 3600, not 90s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        TestFolders folders;
        std::vector<std::string> arguments{KORVALO_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Process korvalo(arguments);
        ASSERT_TRUE(korvalo.Started());
        EXPECT_EQ(korvalo.WaitPumping(), 2);
        const std::string error = korvalo.ErrorText();
        EXPECT_NE(error.find("korvalo: " + c.error), std::string::npos) << error;
        EXPECT_NE(error.find("korvalo --help"), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::is_empty(folders.Config()));
    }
}

TEST(CommandLine, VersionAndHelpNeedNoDisplay)
{
    TestFolders folders;
    Process version({KORVALO_PROGRAM, "--version"}, NoDisplay);
    EXPECT_EQ(version.NextLine(), "korvalo 1.0");
    EXPECT_EQ(version.WaitPumping(), 0);
    Process help({KORVALO_PROGRAM, "--help"}, NoDisplay);
    EXPECT_NE(help.NextLine().find("usage: korvalo"), std::string::npos);
    EXPECT_EQ(help.WaitPumping(), 0);
    EXPECT_EQ(help.ErrorText(), "");
}

TEST(CommandLine, WithoutADisplayOneSentenceAndExitCodeOne)
{
    struct Case {
        const char* what;
        Process::Environment environment;
        std::string says;
    };
    // An X display that nobody serves, as in an SSH session that outlived its forwarding.
    Process::Environment deadX = NoDisplay;
    deadX["DISPLAY"] = ":7321";
    const Case cases[] = {
        {"no display named", NoDisplay, "no display to show the window on"},
        {"an X display that is gone", deadX, "the display :7321 cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolders folders;
        StoreSettings("/dev/korvalo-none", folders.Source(), folders.Destination());
        const std::string stored = FileText(folders.Store());
        Process korvalo({KORVALO_PROGRAM}, c.environment);
        EXPECT_EQ(korvalo.WaitPumping(), 1);
        const std::string error = korvalo.ErrorText();
        EXPECT_EQ(Lines(error), 1) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("--headless"), std::string::npos) << error;
        EXPECT_EQ(FileText(folders.Store()), stored);
    }
}

TEST(CommandLine, GivenSettingsAreStoredForThisRunAndLaterOnes)
{
    TestFolders folders;
    StoreSettings("/dev/ttyUSB7", folders.Source(), folders.Destination());
    // A relative folder is taken from where korvalo was started.
    std::filesystem::create_directory(folders.Root() + "/shots");
    const std::string relative = std::filesystem::relative(folders.Root() + "/camera/../shots").string();
    Process korvalo({KORVALO_PROGRAM, "--port=/dev/ttyACM0", "--speed", "9600", "--source", relative, "--photos",
                     "jpeg", "--sidecar=without-extension", "--max-gap", "240"});
    ASSERT_TRUE(korvalo.Started());
    ASSERT_TRUE(PumpUntil([&] { return !korvalo.Running() || FindWindowW(u"KORVALO_MULTI", u"Korvalo"); }));
    ASSERT_TRUE(korvalo.Running()) << korvalo.ErrorText();
    ASSERT_EQ(Config.Load(), 1);
    EXPECT_EQ(Narrow(Config.GetComPort()), "/dev/ttyACM0");
    EXPECT_EQ(Config.GetBaudRate(), 9600u);
    EXPECT_EQ(Narrow(Config.GetSourceDir()), folders.Root() + "/shots");
    EXPECT_EQ(Narrow(Config.GetDestinationDir()), folders.Destination()) << "a setting not given stays";
    EXPECT_EQ(Config.GetPhotoFiles(), PhotoFiles::Jpeg);
    EXPECT_FALSE(Config.GetSidecarKeepsExtension());
    EXPECT_EQ(Config.GetMaxGapSeconds(), 240u);

    // While that copy runs, another one changes nothing and says why.
    const std::string stored = FileText(folders.Store());
    Process second({KORVALO_PROGRAM, "--port", "/dev/ttyUSB1"});
    EXPECT_EQ(second.WaitPumping(), 1);
    EXPECT_NE(second.ErrorText().find("already running"), std::string::npos) << second.ErrorText();
    EXPECT_EQ(FileText(folders.Store()), stored);
    korvalo.Terminate();
}

// The folders given pass the settings dialog's checks; its boxes are printed where nobody sees them.
TEST(CommandLine, GivenFoldersAreCheckedAsTheSettingsDialogChecksThem)
{
    struct Case {
        const char* what;
        std::string source;  // relative to the test's root
        std::string destination;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"one folder twice", "source", "source/.", 2, "ERROR: source dir & destination dir can't be the same"},
        {"a source that is not there", "gone", "destination", 2, "ERROR: source dir "},
        {"a destination that is not there is made", "source", "made", 0, "does not exist. create it? yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolders folders;
        StoreSettings("/dev/ttyUSB7", folders.Source(), folders.Destination());
        const std::string stored = FileText(folders.Store());
        // With no receiver there, a headless run ends by itself once the settings are stored.
        Process korvalo({KORVALO_PROGRAM, "--headless", "--source", folders.Root() + "/" + c.source, "--destination",
                         folders.Root() + "/" + c.destination, "--port", "/dev/korvalo-none"},
                        NoDisplay);
        const int code = korvalo.WaitPumping();
        const std::string error = korvalo.ErrorText();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        if (c.exitCode == 2) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(FileText(folders.Store()), stored);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(folders.Root() + "/" + c.destination));
            ASSERT_EQ(Config.Load(), 1);
            EXPECT_EQ(Narrow(Config.GetDestinationDir()), folders.Root() + "/" + c.destination);
        }
    }
}

TEST(Headless, WithoutStoredSettingsItSaysHowToGiveThemAndExitsTwo)
{
    struct Case {
        const char* what;
        bool stored;
        std::vector<std::string> arguments;
        std::string missing;
    };
    const Case cases[] = {
        {"nothing stored", false, {}, "--port --source --destination"},
        {"only a port given", false, {"--port", "/dev/ttyUSB0"}, "--source --destination"},
        {"a store without a port", true, {}, "--port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolders folders;
        if (c.stored)
            StoreSettings("", folders.Source(), folders.Destination());
        std::vector<std::string> arguments{KORVALO_PROGRAM, "--headless"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Process korvalo(arguments, NoDisplay);
        EXPECT_EQ(korvalo.WaitPumping(), 2);
        const std::string error = korvalo.ErrorText();
        EXPECT_NE(error.find("(missing: " + c.missing + ")"), std::string::npos) << error;
        EXPECT_NE(error.find("korvalo --headless --port"), std::string::npos) << error;
        EXPECT_EQ(korvalo.NextLine(200), "");
    }
}

// What a headless run says when capturing stops by itself.
const std::string CapturingStopped = "korvalo: capturing has stopped, and without a window nobody can start it "
                                     "again; ending.\n";

// Nobody could press Start again there: when capturing cannot start, Korvalo prints the box that
// says why and ends.
TEST(Headless, EndsWhenCapturingCannotStart)
{
    struct Case {
        const char* what;
        bool sourceThere;
        std::string box;
    };
    const Case cases[] = {
        {"a receiver that cannot be opened", true, "ERROR: failed to open com port\n/dev/korvalo-none: no such device\n"},
        {"a source folder that cannot be watched", false, "ERROR: can't watch source dir: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolders folders;
        // Stored, not given: given folders are checked before capturing would start.
        StoreSettings("/dev/korvalo-none", c.sourceThere ? folders.Source() : folders.Root() + "/gone",
                      folders.Destination());
        Process korvalo({KORVALO_PROGRAM, "--headless"}, NoDisplay);
        EXPECT_EQ(korvalo.WaitPumping(), 0);
        const std::string error = korvalo.ErrorText();
        EXPECT_EQ(error.find(c.box), 0u) << error;
        EXPECT_EQ(error.substr(error.size() - std::min(error.size(), CapturingStopped.size())), CapturingStopped);
    }
}

// A headless run capturing from a replayed receiver into folders.
struct HeadlessCapture {
    explicit HeadlessCapture(const TestFolders& folders)
        : replay({KORVALO_NMEA_REPLAY, "--rate", "20"}), port(replay.NextLine()),
          korvalo({KORVALO_PROGRAM, "--headless", "--port", port, "--source", folders.Source(), "--destination",
                   folders.Destination()},
                  NoDisplay)
    {
    }
    // Its window exists and it said what it captures; Start may still be on its way.
    bool Up()
    {
        if (port.empty() || !korvalo.Started() ||
            !PumpUntil([&] { return !korvalo.Running() || FindWindowW(u"KORVALO_MULTI", u"Korvalo"); }))
            return false;
        startLine = korvalo.NextLine();
        return true;
    }

    // The next result line; the lines saying the fix was lost or came back are kept apart.
    std::string NextResultLine(int timeoutMs)
    {
        static const std::regex fix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d fix.*)");
        for (;;) {
            std::string line = korvalo.NextLine(timeoutMs);
            if (!std::regex_match(line, fix))
                return line;
            fixLines.push_back(line);
        }
    }

    Process replay;
    const std::string port;
    Process korvalo;
    std::string startLine;
    std::vector<std::string> fixLines;
};

TEST(Headless, TagsPhotosOnAMachineWithoutADisplayAndPrintsTheirLines)
{
    TestFolders folders;
    HeadlessCapture run(folders);
    ASSERT_TRUE(run.Up());
    Process& korvalo = run.korvalo;
    const std::string& port = run.port;
    // The journal says what the run captures, from where to where.
    EXPECT_NE(run.startLine.find(" korvalo "), std::string::npos) << run.startLine;
    EXPECT_NE(run.startLine.find("receiver " + port + " at 4800 bit/s"), std::string::npos) << run.startLine;
    EXPECT_NE(run.startLine.find("photos from " + folders.Source() + ", tagged copies to " + folders.Destination()),
              std::string::npos)
        << run.startLine;
    // The date and time of day, then the result list's line.
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (gps info written to|photo) (IMG_\d{4}\.JPG)(.*))");
    std::string tagged;
    for (int photo = 1; photo <= 40 && tagged.empty() && korvalo.Running(); ++photo) {
        const std::string name = "IMG_" + std::to_string(1000 + photo) + ".JPG";
        ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, PhotoBytes()));
        std::filesystem::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
        const std::string printed = run.NextResultLine(1000);
        if (printed.empty())
            continue;  // saved before the watch began
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(printed, parts, line)) << "printed: " << printed << "\n" << korvalo.ErrorText();
        EXPECT_EQ(parts[3], name);
        if (parts[2] == "photo") {
            EXPECT_EQ(parts[4], " taken, but no gps fix available");
            continue;
        }
        tagged = name;
        std::tm when{};
        strptime(parts[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &when);
        when.tm_isdst = -1;
        EXPECT_LT(std::abs(std::difftime(std::time(nullptr), std::mktime(&when))), 60.0) << "not the local time";
    }
    ASSERT_FALSE(tagged.empty()) << "no photo came out tagged";
    EXPECT_EQ(ExifToolFix(folders.Destination() + "/" + tagged).size(), 3u);

    ASSERT_EQ(Config.Load(), 1) << "the settings given were not stored";
    EXPECT_EQ(Narrow(Config.GetComPort()), port);

    // The fix's line, in degrees: a photo placed from the fixes may come out before it is printed.
    const std::regex fixBack(R"(.* fix: \d+\.\d{5}\xC2\xB0 [NS]  \d+\.\d{5}\xC2\xB0 [EW].*)");
    for (int wait = 0; wait < 5 && run.fixLines.empty(); ++wait)
        run.NextResultLine(1000);
    ASSERT_FALSE(run.fixLines.empty());
    EXPECT_TRUE(std::regex_match(run.fixLines.front(), fixBack)) << run.fixLines.front();
    EXPECT_EQ(korvalo.Signal(SIGTERM), 0);
}

// A receiver unplugged while capturing, under its stable link name, as /dev/serial/by-id/ has it:
// one line says it went, photos meanwhile get no position, one line says it is back, and photos are
// tagged again; the program never ends by itself.
TEST(Headless, KeepsCapturingWhileTheReceiverIsGoneAndTagsAgainOnceItIsBack)
{
    TestFolders folders;
    const std::string link = folders.Root() + "/usb-GPS_receiver-if00";
    auto replay = std::make_unique<Process>(std::vector<std::string>{KORVALO_NMEA_REPLAY, "--rate", "20"});
    const std::string first = replay->NextLine();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(symlink(first.c_str(), link.c_str()), 0);
    Process korvalo({KORVALO_PROGRAM, "--headless", "--port", link, "--source", folders.Source(), "--destination",
                     folders.Destination()},
                    NoDisplay);
    ASSERT_TRUE(PumpUntil([&] { return !korvalo.Running() || FindWindowW(u"KORVALO_MULTI", u"Korvalo"); }));
    // What follows the date and time of each printed line, past the run's first line and the lines
    // of the fix going and coming back.
    auto nextLine = [&korvalo](int timeoutMs) {
        for (;;) {
            const std::string printed = korvalo.NextLine(timeoutMs);
            const std::string text = printed.size() > 20 ? printed.substr(20) : printed;
            if (text.rfind("fix", 0) != 0 && text.rfind("korvalo ", 0) != 0)
                return text;
        }
    };
    int photos = 0;
    // Saves photos until one gets its line at once, and that line is want and its name; that line.
    // Lines of earlier photos (one saved without a fix may be placed later) are passed over.
    auto photoUntil = [&](const std::string& want) {
        for (int attempt = 0; attempt < 40 && korvalo.Running(); ++attempt) {
            const std::string name = "IMG_" + std::to_string(1000 + ++photos) + ".JPG";
            EXPECT_TRUE(WriteBytes(folders.Outside() + "/" + name, PhotoBytes()));
            std::filesystem::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
            for (std::string printed = nextLine(1000); !printed.empty(); printed = nextLine(1000)) {
                if (printed.find(name) == std::string::npos)
                    continue;
                if (printed.rfind(want + name, 0) == 0)
                    return printed;
                break;
            }
        }
        return std::string("no such line");
    };
    const std::string tagged = photoUntil("gps info written to ");
    ASSERT_NE(tagged, "no such line") << korvalo.ErrorText();

    replay.reset();
    unlink(link.c_str());
    EXPECT_EQ(nextLine(5000), "receiver " + link + " lost: the device stopped working or was unplugged");
    const std::string untagged = photoUntil("photo ");
    EXPECT_NE(untagged.find("taken, but no gps fix available"), std::string::npos) << untagged;
    EXPECT_FALSE(std::filesystem::exists(folders.Destination() + "/" + untagged.substr(6, 12))) << "tagged while gone";

    replay = std::make_unique<Process>(std::vector<std::string>{KORVALO_NMEA_REPLAY, "--rate", "20"});
    const std::string second = replay->NextLine();
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(symlink(second.c_str(), link.c_str()), 0);
    EXPECT_EQ(nextLine(5000), "receiver " + link + " back");
    const std::string again = photoUntil("gps info written to ");
    ASSERT_NE(again, "no such line") << korvalo.ErrorText();
    EXPECT_EQ(ExifToolFix(folders.Destination() + "/" + again.substr(20, 12)).size(), 3u);

    EXPECT_TRUE(korvalo.Running()) << korvalo.ErrorText();
    EXPECT_EQ(korvalo.Signal(SIGTERM), 0);
    EXPECT_EQ(korvalo.ErrorText().find("ERROR"), std::string::npos) << "no box: " << korvalo.ErrorText();
}

// The longest line the list holds reaches standard output whole: the failure line of a name of 255
// bytes none of which is UTF-8, each shown as \xNN, for a FIFO of that name.
TEST(Headless, TheLongestListLineIsPrintedWhole)
{
    TestFolders folders;
    HeadlessCapture run(folders);
    ASSERT_TRUE(run.Up());
    Process& korvalo = run.korvalo;
    std::string printed;
    std::string expected;
    for (int attempt = 0; attempt < 40 && printed.empty() && korvalo.Running(); ++attempt) {
        const int first = 0x80 + attempt;
        const std::string name = static_cast<char>(first) + std::string(251, '\xff') + "JPG";
        ASSERT_EQ(mkfifo((folders.Source() + "/" + name).c_str(), 0600), 0);
        const char hex[] = "0123456789ABCDEF";
        std::string readable = std::string("\\x") + hex[first >> 4] + hex[first & 0xF];
        for (int i = 0; i < 251; ++i)
            readable += "\\xFF";
        expected = "fail to write gps info to " + readable + "JPG: source not a regular file";
        printed = run.NextResultLine(1000);  // none when made before the watch began
    }
    ASSERT_GT(printed.size(), expected.size()) << korvalo.ErrorText();
    EXPECT_EQ(printed.substr(printed.size() - expected.size()), expected);
    EXPECT_EQ(korvalo.Signal(SIGTERM), 0);
}

TEST(Headless, SigtermAndSigintEndItAsCtrlQDoesAndTheSettingsAreSaved)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TestFolders folders;
        Process replay({KORVALO_NMEA_REPLAY});
        const std::string port = replay.NextLine();
        ASSERT_FALSE(port.empty());
        Process korvalo({KORVALO_PROGRAM, "--headless", "--port", port, "--source", folders.Source(),
                         "--destination", folders.Destination()},
                        NoDisplay);
        ASSERT_TRUE(PumpUntil([&] { return !korvalo.Running() || FindWindowW(u"KORVALO_MULTI", u"Korvalo"); }));
        ASSERT_TRUE(korvalo.Running()) << korvalo.ErrorText();
        // Gone from the disk, so that only the save at the end can bring it back.
        std::filesystem::remove(folders.Store());
        EXPECT_EQ(korvalo.Signal(signal), 0) << korvalo.ErrorText();
        ASSERT_EQ(Config.Load(), 1) << "nothing saved at the end";
        EXPECT_EQ(Narrow(Config.GetComPort()), port);
        EXPECT_EQ(Narrow(Config.GetSourceDir()), folders.Source());
    }
}

}  // namespace
