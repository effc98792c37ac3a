// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo: the geotagger with its window, or without one (--headless) on a device with no display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/extensions.h"
#include "platform/resource.h"
#include "platform/resource_extensions.h"
#include "platform/user_extensions.h"
#include "resources/resource_image.h"
#include "gps/serial_link.h"
#include "settings/app_config.h"
#include "ui/main_window.h"
#include "ui/result_list.h"
#include "ui/resource_ids.h"
#include "ui/settings_dialog.h"
#include "ui/status_text.h"

namespace {

// The speeds and the 1 to 3600 seconds named here are enforced in ParseArguments, so a change
// there has to be made in this text too. A wrong command line gets just a pointer to --help, not
// this text.
const char Usage[] =
    "usage: korvalo [--start] [--fullscreen] [--headless] [--port DEVICE] [--speed BITS]\n"
    "               [--source FOLDER] [--destination FOLDER] [--photos jpeg|jpeg+raw]\n"
    "               [--sidecar with-extension|without-extension] [--max-gap SECONDS]\n"
    "       korvalo --version | --help\n"
    "\n"
    "  --start               press Start as soon as the window is shown\n"
    "  --fullscreen          fill the whole screen (a dashboard's or a kiosk's), not a window\n"
    "  --headless            run without a display: capture at once and print every photo's line\n"
    "                        with the local time on standard output; SIGTERM or Ctrl+C ends it\n"
    "  --port DEVICE         the receiver's serial device, such as /dev/ttyUSB0\n"
    "  --speed BITS          its speed: 2400 to 115200 bit/s (4800 for most receivers)\n"
    "  --source FOLDER       the folder the camera saves into\n"
    "  --destination FOLDER  the folder the tagged copies go to\n"
    "  --photos jpeg+raw     tag RAW and HEIF photos too, each copied with an XMP sidecar (the default);\n"
    "                        jpeg: JPEG photos alone\n"
    "  --sidecar with-extension\n"
    "                        name a sidecar IMG_0001.CR2.xmp (the default); without-extension: IMG_0001.xmp\n"
    "  --max-gap SECONDS     a photo saved without a fix is placed between the fixes around the gap\n"
    "                        when both lie within this many seconds of it: 1 to 3600 (60)\n"
    "\n"
    "The settings are stored as the settings dialog stores them and hold for later runs.\n";

// Ends with its own newline, because the format in CheckHeadlessSettings that prints it last adds
// none.
const char Example[] =
    "  korvalo --headless --port /dev/ttyUSB0 --speed 4800 --source ~/Pictures/Camera "
    "--destination ~/Pictures/Tagged\n";

constexpr std::size_t PortCapacity = AppConfig::PortCapacity;
constexpr std::size_t FolderCapacity = AppConfig::FolderCapacity;

// What the command line asks for; a setting that was not given stays empty (speed 0).
struct Options {
    bool start = false;
    bool fullscreen = false;
    bool headless = false;
    bool version = false;
    bool help = false;
    WCHAR port[PortCapacity] = {};
    DWORD speed = 0;
    WCHAR source[FolderCapacity] = {};
    WCHAR destination[FolderCapacity] = {};
    // An enum or a bool has no empty value to stand for "not given", so a flag of its own tells
    // it; AnySetting and StoreGivenSettings look at the flag, not at the value.
    bool hasPhotos = false;
    PhotoFiles photos = PhotoFiles::JpegAndRaw;
    bool hasSidecar = false;
    bool sidecarKeepsExtension = true;
    DWORD maxGap = 0;
};

// Decides in main whether the stored settings are touched at all. --start, --fullscreen and
// --headless are left out on purpose of this test: a run with just those stores nothing and skips
// the check for another copy. A new setting has to be added here, or it would be parsed and then
// not stored.
bool AnySetting(const Options& o)
{
    return o.port[0] != 0 || o.speed != 0 || o.source[0] != 0 || o.destination[0] != 0 || o.hasPhotos || o.hasSidecar ||
           o.maxGap != 0;
}

// Returns 2, the exit code of a wrong command line, so that a caller can print and return in one
// statement. The two parts are joined with nothing between them; the callers put the space in, as
// in "unknown option: ".
int UsageError(const char* text, const char* argument)
{
    std::fprintf(stderr, "korvalo: %s%s\nTry 'korvalo --help'.\n", text, argument);
    return 2;
}

int TooLong(const char* option, const char* what, std::size_t capacity)
{
    // The capacity counts the terminating zero, so the longest text is one less. snprintf cuts a
    // message that would not fit rather than writing past the buffer.
    char text[100];
    std::snprintf(text, sizeof text, "%s: %s has at most %zu characters", option, what, capacity - 1);
    return UsageError(text, "");
}

// A folder as an absolute path, so that it still holds for a run started elsewhere (a service).
bool TakeFolder(const char* value, WCHAR* field)
{
    // With an error_code, absolute reports a failure here instead of throwing. lexically_normal
    // works on the text alone, so the folder need not exist and symbolic links stay as they are:
    // "../Tagged" given in /home/u/Camera becomes /home/u/Tagged.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(value, error);
    return !error && platform::Utf8ToWide(path.lexically_normal().c_str(), field, FolderCapacity);
}

// 0 when the command line is good; else the exit code after its error has been printed.
int ParseArguments(int argc, char** argv, Options* o)
{
    // Stops at the first error. Options read before it stay in *o, but main then ends without
    // using them.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--start") == 0) {
            o->start = true;
            continue;
        }
        if (std::strcmp(argument, "--fullscreen") == 0) {
            o->fullscreen = true;
            continue;
        }
        if (std::strcmp(argument, "--headless") == 0) {
            o->headless = true;
            continue;
        }
        if (std::strcmp(argument, "--version") == 0) {
            o->version = true;
            continue;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            o->help = true;
            continue;
        }
        // A setting: "--name VALUE" or "--name=VALUE".
        const char* names[] = {"--port", "--speed", "--source", "--destination", "--photos", "--sidecar", "--max-gap"};
        // The position in names is also the case number in the switch below, so a new option has
        // to go into both at the same place. The last name, --max-gap, is taken by the default
        // branch.
        int which = -1;
        const char* value = nullptr;
        for (int n = 0; n < static_cast<int>(std::size(names)); ++n) {
            const std::size_t length = std::strlen(names[n]);
            if (std::strncmp(argument, names[n], length) != 0)
                continue;
            // What follows the name decides. "--speed=4800" has '=' at index 7, so the value
            // starts at index 8. A bare "--speed" takes the next argument, and ++i keeps the outer
            // loop from reading that one as an option. As the last argument it leaves value null
            // for the check below. "--portable" merely begins like "--port" and matches nothing.
            if (argument[length] == '=')
                value = argument + length + 1;
            else if (argument[length] == 0 && i + 1 < argc)
                value = argv[++i];
            else if (argument[length] != 0)
                continue;
            which = n;
            break;
        }
        if (which < 0)
            return UsageError(argument[0] == '-' ? "unknown option: " : "unexpected argument: ", argument);
        // Catches both a name at the end of the line (null) and "--port=" (empty). An empty value
        // must not get through, since an empty field in Options means that the option was not
        // given.
        if (value == nullptr || value[0] == 0)
            return UsageError(names[which], " needs a value");
        switch (which) {
        case 0:
            if (!platform::Utf8ToWide(value, o->port, PortCapacity))
                return TooLong("--port", "a device name", PortCapacity);
            break;
        case 1:
            // Cleared first, so that a good --speed earlier on the line cannot hide a bad one
            // after it. A speed counts when both the number and its exact spelling match: "4800x"
            // and "04800" parse as 4800, but differ from the text "4800" and are refused.
            o->speed = 0;
            for (const DWORD speed : ReceiverSpeeds)
                if (std::strtoul(value, nullptr, 10) == speed && std::to_string(speed) == value)
                    o->speed = speed;
            if (o->speed == 0)
                return UsageError("--speed must be 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not ", value);
            break;
        case 2:
            if (!TakeFolder(value, o->source))
                return TooLong("--source", "a folder", FolderCapacity);
            break;
        case 3:
            if (!TakeFolder(value, o->destination))
                return TooLong("--destination", "a folder", FolderCapacity);
            break;
        case 4:
            o->hasPhotos = true;
            if (std::strcmp(value, "jpeg") == 0)
                o->photos = PhotoFiles::Jpeg;
            else if (std::strcmp(value, "jpeg+raw") != 0)
                return UsageError("--photos must be jpeg or jpeg+raw, not ", value);
            break;
        case 5:
            o->hasSidecar = true;
            if (std::strcmp(value, "without-extension") == 0)
                o->sidecarKeepsExtension = false;
            else if (std::strcmp(value, "with-extension") != 0)
                return UsageError("--sidecar must be with-extension or without-extension, not ", value);
            break;
        default: {
            char* end = nullptr;
            const unsigned long seconds = std::strtoul(value, &end, 10);
            // strtoul would accept leading blanks and a sign, and turn "-1" into a huge number;
            // the test of the first character rules these out. *end refuses "60s", and a number
            // too large for the type comes back as its maximum, above the limit. The lower bound
            // of 1 keeps 0 free to mean "not given".
            if (*end != 0 || value[0] < '0' || value[0] > '9' || seconds < 1 || seconds > AppConfig::MaxGapLimitSeconds)
                return UsageError("--max-gap must be a number of seconds from 1 to 3600, not ", value);
            o->maxGap = static_cast<DWORD>(seconds);
            break;
        }
        }
    }
    return 0;
}

// Why the window cannot be shown, in one sentence.
void SayNoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as one that is not set.
    if (display != nullptr && display[0] != 0)
        std::fprintf(stderr, "korvalo: the display %s cannot be reached; ", display);
    else
        std::fputs("korvalo: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); ",
                   stderr);
    std::fputs("start it on a desktop, or with --headless to capture without a window.\n", stderr);
}

// Another copy is recognised by its main window, which must match in both class and title. Both
// strings come from the program's resources, so main has to set the resource image before this
// runs.
bool AnotherCopyRunning()
{
    WCHAR title[100];
    WCHAR className[100];
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, 100);
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_CLASS, className, 100);
    return FindWindowW(className, title) != nullptr;
}

// The stored settings with the command line's over them, stored again as the settings dialog's OK
// leaves them; the window then reads them back. 0, or the exit code after the error was printed.
int StoreGivenSettings(const Options& o)
{
    // Checked before anything is loaded or changed, so a refusal leaves the settings as they were.
    // The code is 1, not the 2 of a wrong command line.
    if (AnotherCopyRunning()) {
        std::fputs("korvalo: Korvalo is already running; quit it (Ctrl+Q) before changing its settings "
                   "from the command line.\n",
                   stderr);
        return 1;
    }
    // Nothing stored yet: the defaults take the command line's settings.
    static_cast<void>(Config.Load());
    // The options' buffers are the record's size, and CheckFolders keeps folders within MAX_PATH.
    static_assert(FolderCapacity >= MAX_PATH);
    // From here on, each option that was given replaces just its own field of the loaded record;
    // the others keep their stored or default value.
    if (o.port[0] != 0)
        static_cast<void>(Config.SetComPort(o.port));
    if (o.speed != 0)
        Config.SetBaudRate(o.speed);
    if (o.hasPhotos)
        Config.SetPhotoFiles(o.photos);
    if (o.hasSidecar)
        Config.SetSidecarKeepsExtension(o.sidecarKeepsExtension);
    if (o.maxGap != 0)
        static_cast<void>(Config.SetMaxGapSeconds(o.maxGap));
    // The folders are checked as a pair, so one that was not given is filled in from the record:
    // with --source alone, the destination is the stored one. When the check fails, the function
    // returns before SaveSettings, and the fields already set above do not reach the store.
    if (o.source[0] != 0 || o.destination[0] != 0) {
        WCHAR source[FolderCapacity];
        WCHAR destination[FolderCapacity];
        StringCchCopyW(source, FolderCapacity, o.source[0] != 0 ? o.source : Config.GetSourceDir());
        StringCchCopyW(destination, FolderCapacity, o.destination[0] != 0 ? o.destination : Config.GetDestinationDir());
        if (!CheckFolders(nullptr, source, destination))
            return 2;
        static_cast<void>(Config.SetSourceDir(source));
        static_cast<void>(Config.SetDestinationDir(destination));
    }
    return SaveSettings();
}

// Capturing without a window needs a receiver and both folders; nobody could fill in the dialog.
int CheckHeadlessSettings(bool stored)
{
    std::string missing;
    if (!stored || Config.GetComPort()[0] == 0)
        missing += " --port";
    if (!stored || Config.GetSourceDir()[0] == 0)
        missing += " --source";
    if (!stored || Config.GetDestinationDir()[0] == 0)
        missing += " --destination";
    if (missing.empty())
        return 0;
    std::fprintf(stderr,
                 "korvalo: capturing without a display needs settings that are not stored (missing:%s).\n"
                 "Give them once on the command line; they are stored for later runs, for instance:\n%s",
                 missing.c_str(), Example);
    return 2;
}

// A line on standard output with the local time, so that the journal tells what happened when.
void PrintStamped(const char* text)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("%s %s\n", stamp, text);
    // Standard output is buffered in blocks when it goes to a pipe or a file; without the flush a
    // line would show up there long after its time stamp.
    std::fflush(stdout);
}

// Every line of the result list also goes to standard output.
void PrintResultLine(LPCWSTR line)
{
    // A UTF-16 unit takes at most three bytes of UTF-8.
    char text[3 * kListLineCapacity];
    if (platform::WideToUtf8(line, text, sizeof text))
        PrintStamped(text);
}

// The fix lost, or back with its position.
void PrintFixChange(bool valid, LPCWSTR position)
{
    char where[3 * PositionTextCapacity];
    // A position that cannot be converted is left empty, so that the change itself is still
    // printed. It is used just for a fix that is back, not for a lost one.
    if (!platform::WideToUtf8(position, where, sizeof where))
        where[0] = 0;
    const std::string line = valid ? std::string("fix: ") + where : std::string("fix lost: photos now get no position");
    PrintStamped(line.c_str());
}

// What this run does: the version, the receiver and the two folders.
void PrintStartLine()
{
    char port[3 * PortCapacity];
    char source[3 * FolderCapacity];
    char destination[3 * FolderCapacity];
    // When one of the three texts cannot be converted, the start line is left out as a whole; the
    // run goes on without it.
    if (!platform::WideToUtf8(Config.GetComPort(), port, sizeof port) ||
        !platform::WideToUtf8(Config.GetSourceDir(), source, sizeof source) ||
        !platform::WideToUtf8(Config.GetDestinationDir(), destination, sizeof destination))
        return;
    const std::string line = std::string("korvalo " KORVALO_VERSION " capturing: receiver ") + port + " at " +
                             std::to_string(Config.GetBaudRate()) + " bit/s, photos from " + source +
                             ", tagged copies to " + destination;
    PrintStamped(line.c_str());
}

// Nobody can press Start again: the program ends as Ctrl+Q ends it, and a service manager that
// runs it starts it anew, for a receiver plugged in again or a folder that is back. The box printed
// before says why capturing stopped.
void EndWithCapturing(HWND mainWindow)
{
    std::fputs("korvalo: capturing has stopped, and without a window nobody can start it again; ending.\n", stderr);
    // Posted, not sent: the call returns at once, and the quit command is handled later from the
    // message loop, after the code that called this has finished.
    PostMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // A bad argument wins over --help and --version, wherever it stands on the line.
    if (const int code = ParseArguments(argc, argv, &options); code != 0)
        return code;
    // Help and version are answered before the display, the resources or the settings are looked
    // at, so they work without a display and beside a running copy.
    if (options.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("korvalo " KORVALO_VERSION);
        return 0;
    }
    if (options.headless) {
        // Has to be set before Qt starts, which picks its platform plugin then. The last argument
        // replaces a value already in the environment, which might name a plugin that needs a
        // display. The hooks below are likewise in place before WinMain runs the program.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::PrintMessageBoxes();
        ResultLineAdded = PrintResultLine;
        KeptLines = 0;
        FixChanged = PrintFixChange;
        CaptureEnded = EndWithCapturing;
    } else if (!platform::DisplayAvailable()) {
        SayNoDisplay();
        return 1;
    }
    // Must come before StoreGivenSettings, whose check for a running copy loads strings from this
    // image.
    platform::SetProgramResourceImage(KorvaloResourceImage, KorvaloResourceImageSize);
    if (AnySetting(options)) {
        if (const int code = StoreGivenSettings(options); code != 0)
            return code;
    }
    if (options.headless) {
        // Loaded after the command line's settings were stored, so options given in this very run
        // count: a first run with --port, --source and --destination passes the check.
        const bool stored = Config.Load() != 0;
        if (const int code = CheckHeadlessSettings(stored); code != 0)
            return code;
        PrintStartLine();
    }
    platform::SetWholeScreen(options.fullscreen ? TRUE : FALSE);
    // "--start" is seven characters, which with the terminating zero fills the buffer exactly. A
    // headless run gets it too, as nobody could press Start.
    WCHAR commandLine[8] = u"";
    if (options.start || options.headless)
        StringCchCopyW(commandLine, 8, u"--start");
    return WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOW);
}
