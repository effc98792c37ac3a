// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/track/track_test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/text.h"

namespace track_test {

std::string GpxProblems(const std::string& path)
{
    // The schema is named at build time by KORVALO_GPX_SCHEMA, and --nonet keeps xmllint from
    // fetching anything over the network.
    const geotag_test::RunResult r =
        geotag_test::RunProgram({"xmllint", "--noout", "--nonet", "--schema", KORVALO_GPX_SCHEMA, path});
    // The exit code goes in front so that a failure gives a non-empty text even when nothing came
    // on the error stream.
    return r.exitCode == 0 ? std::string() : "exit " + std::to_string(r.exitCode) + ": " + r.err;
}

UtcMillis Moment(const char* isoTime)
{
    UtcMillis moment = 0;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function returning
    // void; a bad time fails the test but still returns.
    EXPECT_TRUE(ParseIsoTime(isoTime, std::strlen(isoTime), &moment)) << isoTime;
    return moment;
}

TrackPoint Point(const char* isoTime, double latitude, double longitude, double elevation, int segment)
{
    // The elevation always counts as known here; a test of a point without one clears hasElevation
    // afterwards.
    return TrackPoint{Moment(isoTime), latitude, longitude, elevation, true, segment};
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Described(const Reason& reason)
{
    WCHAR text[2 * Reason::kDetailCapacity];
    reason.Describe(text, sizeof text / sizeof text[0]);
    return support::Narrow(text);
}

GpxTrack Parse(const std::string& text)
{
    GpxTrack track;
    const Reason refused = ParseGpx(text.data(), text.size(), &track);
    EXPECT_FALSE(refused.Failed()) << Described(refused);
    return track;
}

} // namespace track_test
