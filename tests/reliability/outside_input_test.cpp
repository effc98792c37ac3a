// SPDX-License-Identifier: GPL-3.0-or-later
// What input from outside can reach: names of photos that other programs save into the source
// folder, at the longest the platform allows and shaped like paths or formats, through real inotify
// into the fixed buffers of the watcher, the writer and the list; and peers of the single-instance
// socket that are not the user.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "tests/app/app_test_support.h"
#include "tests/reliability/reliability_support.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// folder, then "/" and components of unit (none longer than a name may be) up to length UTF-16 units.
std::u16string FolderOfLength(const std::u16string& folder, std::size_t length, char16_t unit)
{
    std::u16string path = folder;
    const std::size_t bytesPerUnit = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    const std::size_t widest = 255 / bytesPerUnit;
    while (path.size() + 1 < length) {
        const std::size_t part = std::min(widest, length - path.size() - 1);
        // A last component of one unit would leave no room for its slash: split the one before.
        path += u'/';
        path += std::u16string(length - path.size() - part == 1 ? part - 1 : part, unit);
    }
    return path;
}

class OutsideInput : public MainWindowTest {
protected:
    static bool ShowsStart()
    {
        return Caption(StartStopButton()) == "Start" && IsWindowEnabled(StartStopButton());
    }

    void StopCapture()
    {
        PressStartStop();
        ASSERT_TRUE(receiver.Write(FixSentence()));
        ASSERT_TRUE(PumpUntil([] { return ShowsStart(); }));
    }

    // Saves name elsewhere and moves it into folder, then a short marker photo the same way; once the
    // marker's line is there, everything the name caused is in the list. The lines before it.
    std::vector<std::string> LinesFor(const std::string& folder, const std::string& name, bool fix)
    {
        SendMessageW(ResultList, LB_RESETCONTENT, 0, 0);
        for (const std::string& n : {name, std::string("Z.JPG")}) {
            EXPECT_TRUE(WriteBytes(folders.Outside() + "/" + n, photo));
            fs::rename(folders.Outside() + "/" + n, folder + "/" + n);
        }
        const std::string marker = fix ? "gps info written to Z.JPG" : "photo Z.JPG taken, but no gps fix available";
        EXPECT_TRUE(PumpUntil([&] {
            const std::vector<std::string> lines = ResultLines();
            return !lines.empty() && lines.back() == marker;
        }));
        std::vector<std::string> lines = ResultLines();
        if (!lines.empty())
            lines.pop_back();
        return lines;
    }

    const std::vector<std::uint8_t> photo = PhotoBytes();
};

// The longest paths reach every buffer on their way: the reported path (511 units in the
// notification's 512), the list line (the failure line of a 255-character name in 640), the destination path (259),
// and the conversions to UTF-8 (a folder of 259 three-byte characters). Names that look like paths or
// formats stay names inside the destination folder.
TEST_F(OutsideInput, NamesAtTheLongestOrShapedLikePathsOrFormatsStayNames)
{
    const std::string shortFolder = folders.Source();
    const std::string longFolder = Narrow(FolderOfLength(Wide(folders.Root() + "/long"), 259, u'l'));
    const std::string wideFolder = Narrow(FolderOfLength(Wide(folders.Root() + "/wide"), 259, u'写'));
    std::u16string wideName(84, u'写');
    wideName += u"JPG";
    const std::string longestName = std::string(251, 'n') + ".JPG";
    const std::string fillingName = std::string(511 - 259 - 1 - 4, 'f') + ".JPG";
    const std::string tooLongName = std::string(255 - 4, 't') + ".JPG";
    const struct {
        const char* what;
        std::string folder;
        std::string name;
        bool written;  // fits the destination path; otherwise it is a writer failure
        bool reported = true;
    } cases[] = {
        {"a name of 255 characters", shortFolder, longestName, false},
        {"a folder of 259 characters and a name that fills the reported path", longFolder, fillingName, false},
        {"a folder of 259 three-byte characters", wideFolder, Narrow(wideName), true},
        {"a format", shortFolder, "%s%n%x%hs%c.JPG", true},
        {"dots and backslashes", shortFolder, "..\\..\\x..JPG", true},
        {"a line feed", shortFolder, "first\nsecond.JPG", true},
        // The path no longer fits what the watch may report: the photo is not seen at all.
        {"a folder of 259 characters and a name of 255", longFolder, tooLongName, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.folder);
        EXPECT_TRUE(Config.SetSourceDir(support::Wide(c.folder).c_str()));
        ASSERT_EQ(Narrow(Config.GetSourceDir()), c.folder);
        StartReceiving();
        const std::vector<std::string> noFix =
            c.reported ? std::vector<std::string>{"photo " + c.name + " taken, but no gps fix available"}
                       : std::vector<std::string>{};
        EXPECT_EQ(LinesFor(c.folder, c.name, false), noFix);

        SendFix();
        for (const std::string& n : {c.name, std::string("Z.JPG")})
            fs::remove(c.folder + "/" + n);
        const std::string line = c.written ? "gps info written to " + c.name
                                           : "fail to write gps info to " + c.name + ": destination path too long";
        EXPECT_EQ(LinesFor(c.folder, c.name, true),
                  c.reported ? std::vector<std::string>{line} : std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(c.folder + "/" + c.name), photo) << "the source photo was changed";
        std::vector<std::string> tagged;
        for (const auto& entry : fs::directory_iterator(folders.Destination()))
            tagged.push_back(entry.path().filename().string());
        std::sort(tagged.begin(), tagged.end());
        std::vector<std::string> expected = {"Z.JPG"};
        if (c.written)
            expected.push_back(c.name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tagged, expected) << "only the photos belong in the destination folder";
        if (c.written) {
            EXPECT_EQ(ExifToolFix(Destination(c.name)).size(), 3u);
        }
        EXPECT_TRUE(fs::is_empty(folders.Outside()));

        StopCapture();
        fs::remove_all(folders.Destination());
        fs::create_directory(folders.Destination());
    }
}

// The answer of the socket at path to request from a process running as uid; empty when none came.
// The child does nothing but system calls, as a child of a process with threads must.
std::string AskAs(uid_t uid, const std::string& path, const std::string& request)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int answer[2];
    if (pipe(answer) != 0)
        return "no pipe";
    const bool drop = uid != getuid();
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            _exit(125);
        // A refusal may close the connection before the request is even sent.
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char reply[64];
        pollfd wait{fd, POLLIN, 0};
        ssize_t got = 0;
        if (poll(&wait, 1, static_cast<int>(GuardMs)) > 0)
            got = read(fd, reply, sizeof reply);
        if (got > 0 && write(answer[1], reply, static_cast<std::size_t>(got)) != got)
            _exit(123);
        _exit(0);
    }
    close(answer[1]);
    int status = -1;
    // The window answers on this thread, so it is pumped while the child asks.
    PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    std::string reply;
    char chunk[64];
    for (ssize_t n; (n = read(answer[0], chunk, sizeof chunk)) > 0;)
        reply.append(chunk, static_cast<std::size_t>(n));
    close(answer[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with " + std::to_string(status);
    return reply;
}

// The rendezvous folder already keeps other users out; here it is opened up on purpose, so that
// only the check of the peer's credentials stands between another user and the window.
TEST_F(OutsideInput, SingleInstanceSocketAnswersOnlyTheUser)
{
    const std::string folder = folders.Runtime() + "/korvalo";
    std::vector<std::string> sockets;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (fs::is_socket(entry.status()))
            sockets.push_back(entry.path().string());
    }
    ASSERT_FALSE(sockets.empty()) << "the main window does not listen";
    const std::string find = "find\tKORVALO_MULTI\tKorvalo\n";
    const std::string raise = "raise\tKORVALO_MULTI\tKorvalo\n";
    int answered = 0;
    for (const std::string& socketPath : sockets)
        answered += AskAs(getuid(), socketPath, find) == "yes\n" ? 1 : 0;
    EXPECT_EQ(answered, 1) << "the user's own request should find the window";

    if (geteuid() != 0)
        GTEST_SKIP() << "another user's peer needs root to be played";
    const std::string path[] = {folders.Root(), folders.Runtime(), folder};
    for (const std::string& f : path)
        ASSERT_EQ(chmod(f.c_str(), 0711), 0);
    for (const std::string& socketPath : sockets) {
        ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
        EXPECT_EQ(AskAs(reliability::OrdinaryUser, socketPath, find), "") << socketPath;
        EXPECT_EQ(AskAs(reliability::OrdinaryUser, socketPath, raise), "") << socketPath;
    }
    for (const std::string& f : path)
        chmod(f.c_str(), 0700);
}

} // namespace
