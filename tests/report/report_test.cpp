// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "report/log.h"
#include "report/reason.h"

namespace {

// Checks the text that reaches the log stream and the text a Reason gives for a failure. Each log
// case is a lambda without captures, so it fits the plain function pointer of CaptureLog, which
// points the log at a temporary file, runs the writer, reads the file back from its start and
// leaves the log on stderr. The Reason cases need no stream: Described copies the text out of a
// fixed buffer for comparison.
std::string CaptureLog(void (*write)())
{
    FILE* log = std::tmpfile();
    diagnostic::SetLogStream(log);
    write();
    std::fflush(log);
    std::rewind(log);
    std::string text;
    // c is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(log)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(log);
    diagnostic::SetLogStream(stderr);
    return text;
}

// A line passed through whole keeps its one line feed.
TEST(Log, EveryLineEndsWithOneLineFeed)
{
    struct Case {
        void (*write)();
        const char* expected;
    } cases[] = {
        {[] { Log(u"a"); }, "a\n"},
        {[] { Log(u"a\n"); }, "a\n"},
        {[] { Log(u"%s", u"line\n"); }, "line\n"},
        {[] { Log(u"%ld bytes read from com port\n", 64); }, "64 bytes read from com port\n"},
        {[] { Log(u"lat = %hs,%c\n", "5012.3456", u'N'); }, "lat = 5012.3456,N\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureLog(c.write), c.expected);
}

TEST(Log, SwitchedOffWritesNothing)
{
    diagnostic::SetLogEnabled(false);
    const std::string text = CaptureLog([] { Log(u"file change detected\n"); });
    // The switch outlives the test; left off, later log cases in the same process would capture
    // nothing.
    diagnostic::SetLogEnabled(true);
    EXPECT_EQ(text, "");
}


std::u16string Described(const Reason& reason)
{
    WCHAR text[300];
    reason.Describe(text, sizeof text / sizeof text[0]);
    return text;
}

TEST(Reason, SaysItsCategoryThenWhatExactly)
{
    struct Case {
        const char* name;
        Reason reason;
        std::u16string described;
    } cases[] = {
        {"none", Reason(), u""},
        {"category only", Reason(u"disk full"), u"disk full"},
        {"detail", Reason::Detailed(u"structure not supported", 0, u"TIFF header lacks %d", 42),
         u"structure not supported: TIFF header lacks 42"},
        {"the system's own text", Reason(u"port not opened", ELOOP),
         u"port not opened: Too many levels of symbolic links"},
        {"a detail before the system's text", Reason::Detailed(u"disk full", ENOSPC, u"%hs", "copy of 3 MB"),
         u"disk full: copy of 3 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Described(c.reason), c.described);
        // Only the default Reason may have an empty text, so the text and Failed must agree.
        EXPECT_EQ(c.reason.Failed(), !c.described.empty());
    }
}

TEST(Reason, ALongDetailIsCutNotOverrun)
{
    // Has to be at least kDetailCapacity long to be cut; one unit of that capacity goes to the
    // terminator.
    const std::string longText(400, 'x');
    const Reason reason = Reason::Detailed(u"structure not supported", 0, u"%hs", longText.c_str());
    EXPECT_EQ(std::u16string(reason.Detail()).size(), Reason::kDetailCapacity - 1);
}

} // namespace
