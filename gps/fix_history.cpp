// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/fix_history.h"

#include <ctime>

#include "gps/fix_updater.h"

UtcMillis FileClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<UtcMillis>(now.tv_sec) * kMillisPerSecond + now.tv_nsec / 1000000;
}

void FixHistory::Record(const GpsFix* fix, UtcMillis moment, UtcMillis receivedAt)
{
    // The fixes before the receiver's first time were placed on the system's clock, which may lie
    // years away from the receiver's.
    if (moment != 0 && !anyTimed)
        Clear();
    // A receiver whose time went back, or stands still for more than a second of this system's
    // (a replayed log, a frozen clock), gives its fixes no moment of its own.
    const bool advances = count == 0 || moment > Newest().moment;
    const bool timed =
        moment != 0 && (advances || (moment == Newest().moment && receivedAt - newestSince < kMillisPerSecond));
    if (!timed)
        moment = ReceiverTime(receivedAt);
    if (count == 0 || moment != Newest().moment)
        newestSince = receivedAt;
    anyTimed = anyTimed || timed;
    if (fix == nullptr && count > 0 && !Newest().valid) {
        FixEntry& gap = Newest();
        gap.until = moment > gap.until ? moment : gap.until;
        return;
    }
    // A fix amended within its epoch (GGA then RMC, several TPV of one time) is one entry; its
    // receivedAt stays the earliest, the one the clock offset was taken from.
    if (fix != nullptr && count > 0 && Newest().valid && Newest().moment == moment && Newest().timed == timed) {
        Newest().fix = *fix;
        return;
    }
    FixEntry entry{moment, moment, receivedAt, fix != nullptr, timed, fix != nullptr ? *fix : GpsFix{}};
    if (count == kCapacity) {
        const FixEntry gone = entries[first];
        entries[first] = entry;
        first = (first + 1) % kCapacity;
        if (gone.timed && gone.moment - gone.receivedAt == clockOffset)
            FindClockOffset();
    } else {
        entries[(first + count) % kCapacity] = entry;
        ++count;
    }
    if (timed && (!hasClockOffset || moment - receivedAt > clockOffset)) {
        clockOffset = moment - receivedAt;
        hasClockOffset = true;
    }
}

void FixHistory::FindClockOffset()
{
    hasClockOffset = false;
    for (std::size_t i = 0; i < count; ++i) {
        const FixEntry& entry = At(i);
        if (entry.timed && (!hasClockOffset || entry.moment - entry.receivedAt > clockOffset)) {
            clockOffset = entry.moment - entry.receivedAt;
            hasClockOffset = true;
        }
    }
}

UtcMillis FixHistory::ReceiverTime(UtcMillis systemTime) const
{
    return systemTime + (hasClockOffset ? clockOffset : 0);
}

FixAtMoment FixHistory::FixAt(UtcMillis moment, UtcMillis receiverNow, bool final) const
{
    if (count == 0)
        return {MomentFix::NoFix, {}};
    UtcMillis readUpTo = At(0).until;
    for (std::size_t i = 0; i < count; ++i)
        readUpTo = At(i).until > readUpTo ? At(i).until : readUpTo;
    // Behind: nothing read since the moment, and the last sentence read is older than a reader
    // that keeps up would leave it. Past StaleFixMs whatever came last is all there is.
    if (!final && readUpTo < moment && receiverNow - readUpTo > kReaderLagMs &&
        receiverNow - moment < static_cast<UtcMillis>(StaleFixMs))
        return {MomentFix::NotYet, {}};
    for (std::size_t i = count; i-- > 0;) {
        const FixEntry& entry = At(i);
        if (entry.moment > moment)
            continue;
        if (entry.valid && moment - entry.moment < static_cast<UtcMillis>(StaleFixMs))
            return {MomentFix::Fix, entry};
        return {MomentFix::NoFix, {}};
    }
    return {MomentFix::NoFix, {}};
}

void FixHistory::FixesAround(UtcMillis moment, FixEntry* before, bool* hasBefore, FixEntry* after, bool* hasAfter) const
{
    *hasBefore = false;
    *hasAfter = false;
    for (std::size_t i = 0; i < count; ++i) {
        const FixEntry& entry = At(i);
        if (!entry.valid)
            continue;
        if (entry.moment <= moment && (!*hasBefore || entry.moment >= before->moment)) {
            *before = entry;
            *hasBefore = true;
        } else if (entry.moment > moment && (!*hasAfter || entry.moment <= after->moment)) {
            *after = entry;
            *hasAfter = true;
        }
    }
}

FixHistory RecentFixes;
