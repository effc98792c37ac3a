// SPDX-License-Identifier: GPL-3.0-or-later
// Which offset a photo tagged from a track gets, and why: the photo's own camera's learned clock
// (with how many photos it was learned from, which the window shows), before a track's one median,
// before the photo's zone; an offset given beats them all. korvalo-tag's tests cover the refusals and
// the positions.
#include <gtest/gtest.h>

#include "tests/track/track_test_support.h"
#include "track/track_tagging.h"

namespace {

using namespace geotag_test;
using track_test::Moment;

CameraMedian Clock(const char* camera, UtcMillis median, int photos)
{
    CameraMedian clock{};
    std::snprintf(clock.camera, sizeof clock.camera, "%s", camera);
    clock.median = median;
    clock.photos = photos;
    return clock;
}

TEST(TrackTagging, TheOffsetComesFromTheFirstSourceThatHasOne)
{
    TempDir dir;
    const std::u16string path =
        Wide(Write(dir, "photo.jpg", photo::Build(photo::CameraPhotoTakenAt("2024:05:17 09:58:28", "-01:00"))));
    PhotoTime time{};
    ASSERT_FALSE(ReadPhotoTime(path.c_str(), &time).Failed());
    ASSERT_NE(time.camera[0], 0) << "the builder's photo names its camera";

    const UtcMillis given = -3600 * kMillisPerSecond;
    const struct {
        const char* name;
        std::vector<CameraMedian> clocks;
        bool hasMedian;
        const UtcMillis* given;
        OffsetSource source;
        UtcMillis offset;
        int learnedFrom;
    } cases[] = {
        {"own camera", {Clock("Other Body", 5000, 3), Clock(time.camera, 97000, 12)}, true, nullptr,
         OffsetSource::CameraClock, 97000, 12},
        {"another camera's only", {Clock("Other Body", 5000, 3)}, true, nullptr, OffsetSource::TrackMedian, 40000, 0},
        {"given", {Clock(time.camera, 97000, 12)}, true, &given, OffsetSource::Given, given, 0},
        {"nothing learned", {}, false, nullptr, OffsetSource::PhotoZone, 3600 * kMillisPerSecond, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpxTrack track;
        track.points = {TrackPoint{Moment("2024-05-17T08:00:00Z"), 48.0, 11.0, 0, false, 0},
                        TrackPoint{Moment("2024-05-17T12:00:00Z"), 48.0, 11.0, 0, false, 0}};
        track.cameraClocks = c.clocks;
        track.hasMedianOffset = c.hasMedian;
        track.medianOffset = 40000;
        TrackPlan plan{};
        ASSERT_FALSE(PlanPhoto(path.c_str(), track, c.given, MatchLimits{60000, 4 * 3600000}, &plan).Failed());
        EXPECT_EQ(plan.source, c.source);
        EXPECT_EQ(plan.offset, c.offset);
        EXPECT_EQ(plan.learnedFrom, c.learnedFrom);
        EXPECT_EQ(plan.moment, Moment("2024-05-17T09:58:28Z") + c.offset);
        EXPECT_TRUE(Placed(plan.match));
    }
}

} // namespace
