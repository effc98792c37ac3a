// SPDX-License-Identifier: GPL-3.0-or-later
// The fixes of the last minutes: which fix was current at a photo's moment, when the reader may
// still be behind, and how the receiver's clock is read from what arrived when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gps/fix_history.h"

namespace {

// A fix (its latitude text names it) or, with an empty name, no fix; at moment on the receiver's
// clock, taken by the updater at receivedAt on the system's.
struct Step {
    const char* name;
    UtcMillis moment;
    UtcMillis receivedAt;
};

GpsFix Named(const char* name)
{
    GpsFix fix{};
    fix.SetLatitude(name);
    return fix;
}

void Play(FixHistory& history, const std::vector<Step>& steps)
{
    history.Clear();
    for (const Step& step : steps) {
        const GpsFix fix = Named(step.name);
        history.Record(step.name[0] != 0 ? &fix : nullptr, step.moment, step.receivedAt);
    }
}

TEST(FixHistory, TheFixCurrentAtAMomentAsSeenNow)
{
    static FixHistory history;
    const struct {
        const char* what;
        std::vector<Step> steps;
        UtcMillis moment;  // on the system's clock
        UtcMillis now;
        bool final;
        MomentFix kind;
        const char* fix;
    } cases[] = {
        {"nothing recorded", {}, 1500, 1600, false, MomentFix::NoFix, ""},
        {"the fix before the moment, not the newest", {{"A", 1000, 1000}, {"B", 2000, 2000}}, 1500, 2100, false, MomentFix::Fix, "A"},
        {"a fix of the very moment", {{"A", 1000, 1000}, {"B", 2000, 2000}}, 2000, 2100, false, MomentFix::Fix, "B"},
        {"before the first fix", {{"A", 1000, 1000}}, 900, 1100, false, MomentFix::NoFix, ""},
        {"a stretch without a fix", {{"A", 1000, 1000}, {"", 2000, 2000}, {"", 3000, 3000}}, 2500, 3100, false, MomentFix::NoFix, ""},
        {"the reader is behind", {{"A", 1000, 1000}}, 4000, 5000, false, MomentFix::NotYet, ""},
        {"the capture ends with the reader behind", {{"A", 1000, 1000}}, 4000, 5000, true, MomentFix::Fix, "A"},
        {"a fix gone stale", {{"A", 1000, 1000}}, 11000, 21000, false, MomentFix::NoFix, ""},
        {"a fix older than a second a reader keeps up with", {{"A", 1000, 1000}}, 1900, 2500, false, MomentFix::Fix, "A"},
        // Read late in one burst after a stall: the clock comes from the fix read without delay.
        {"a backlog read after a stall",
         {{"A", 1000, 1000}, {"B", 2000, 5000}, {"C", 3000, 5000}, {"D", 4000, 5000}}, 2500, 5000, false, MomentFix::Fix, "B"},
        // A receiver ahead of this system by an hour.
        {"another clock", {{"A", 3601000, 1000}, {"B", 3602000, 2000}}, 1500, 2100, false, MomentFix::Fix, "A"},
        // Its time stands still: after a second the system's clock counts for it.
        {"a frozen clock",
         {{"A", 1000, 1000}, {"B", 1000, 1400}, {"C", 1000, 1800}, {"D", 1000, 2200}, {"E", 1000, 2600}}, 2700, 2700, false,
         MomentFix::Fix, "E"},
        {"a clock that went back", {{"A", 5000, 1000}, {"B", 3000, 2000}}, 2100, 2200, false, MomentFix::Fix, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Play(history, c.steps);
        const FixAtMoment at = history.FixAt(history.ReceiverTime(c.moment), history.ReceiverTime(c.now), c.final);
        EXPECT_EQ(c.kind, at.kind);
        if (at.kind == MomentFix::Fix) {
            EXPECT_STREQ(c.fix, at.entry.fix.GetLatitude());
        }
    }
}

TEST(FixHistory, TheFixesAroundAGapAndTheBound)
{
    static FixHistory history;
    Play(history, {{"A", 1000, 1000}, {"", 2000, 2000}, {"", 4000, 4000}, {"B", 5000, 5000}, {"C", 6000, 6000}});
    FixEntry before{};
    FixEntry after{};
    bool hasBefore = false;
    bool hasAfter = false;
    history.FixesAround(3000, &before, &hasBefore, &after, &hasAfter);
    ASSERT_TRUE(hasBefore && hasAfter);
    EXPECT_STREQ("A", before.fix.GetLatitude());
    EXPECT_STREQ("B", after.fix.GetLatitude());
    history.FixesAround(7000, &before, &hasBefore, &after, &hasAfter);
    EXPECT_TRUE(hasBefore);
    EXPECT_FALSE(hasAfter);

    // Past its capacity the oldest fixes go: the first one's moment has none before it any more.
    history.Clear();
    const GpsFix fix = Named("X");
    for (std::size_t i = 0; i < FixHistory::kCapacity + 10; ++i)
        history.Record(&fix, 1000 + static_cast<UtcMillis>(i) * 1000, 1000 + static_cast<UtcMillis>(i) * 1000);
    history.FixesAround(1000, &before, &hasBefore, &after, &hasAfter);
    EXPECT_FALSE(hasBefore);
    EXPECT_EQ(11000, after.moment);
}

// GGA then RMC of each second: one entry a moment, so the capacity still holds an hour at 1 Hz, and
// the entry keeps the amended fix with the moment it was first read at.
TEST(FixHistory, AFixAmendedWithinItsEpochIsOneEntry)
{
    static FixHistory history;
    history.Clear();
    const GpsFix gga = Named("GGA");
    const GpsFix rmc = Named("RMC");
    for (std::size_t i = 0; i < FixHistory::kCapacity; ++i) {
        const UtcMillis moment = 1000 + static_cast<UtcMillis>(i) * 1000;
        history.Record(&gga, moment, moment);
        history.Record(&rmc, moment, moment + 300);
    }
    const UtcMillis last = 1000 + static_cast<UtcMillis>(FixHistory::kCapacity - 1) * 1000;
    const FixAtMoment first = history.FixAt(1000, last, true);
    ASSERT_EQ(MomentFix::Fix, first.kind) << "the first second is still held";
    EXPECT_STREQ("RMC", first.entry.fix.GetLatitude());
    EXPECT_EQ(1000, first.entry.receivedAt);
    EXPECT_EQ(5000, history.ReceiverTime(5000)) << "the clock offset of the first reading";

    // No fix in the same moment is news of its own, and so is the fix after it.
    Play(history, {{"A", 1000, 1000}, {"", 1000, 1100}, {"B", 1000, 1200}});
    EXPECT_EQ(MomentFix::Fix, history.FixAt(1000, 1300, true).kind);
    EXPECT_STREQ("B", history.FixAt(1000, 1300, true).entry.fix.GetLatitude());
}

}  // namespace
