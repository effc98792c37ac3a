// SPDX-License-Identifier: GPL-3.0-or-later
// The fixes of the last minutes, so that a photo gets the fix current at the moment it was saved,
// not at the moment its notification was handled, and a photo saved in a gap can be placed between
// the fixes around it.
#pragma once

#include <cstddef>

#include "gps/gps_fix.h"

// One fix, or the start of a stretch without one, on the receiver's clock.
struct FixEntry {
    UtcMillis moment;     // the fix's UTC moment, or when the stretch without a fix began
    UtcMillis until;      // the last sentence that said the same: the moment for a fix
    UtcMillis receivedAt; // the system clock when the updater took it
    bool valid;
    bool timed; // the moment came from the receiver; otherwise it is the system clock's
    GpsFix fix;
};

enum class MomentFix {
    Fix,   // the fix current at the moment
    NoFix, // there was none: a stretch without a fix, a stale fix, or nothing recorded yet
    NotYet // the reader may not have read up to the moment yet
};

struct FixAtMoment {
    MomentFix kind;
    FixEntry entry; // for Fix
};

// Guarded by FixLock; only the fix updater writes it, at each fix and each report of no fix.
class FixHistory {
public:
    // At 1 Hz about an hour; a stretch without a fix takes one entry however long it lasts.
    static constexpr std::size_t kCapacity = 4096;

    void Clear()
    {
        count = 0;
        anyTimed = false;
        hasClockOffset = false;
    }
    // fix null: no fix from moment on. A moment of 0 is unknown and taken as the system clock's
    // receivedAt on the receiver's clock. A fix of the newest fix's moment replaces it.
    void Record(const GpsFix* fix, UtcMillis moment, UtcMillis receivedAt);
    // A moment of the system clock on the receiver's: by the offset of the entry read with the least
    // delay, since a reader that fell behind takes its sentences late, never early.
    [[nodiscard]] UtcMillis ReceiverTime(UtcMillis systemTime) const;
    // The fix current at moment (receiver's clock) as seen at receiverNow. With final the answer is
    // Fix or NoFix from what has been read.
    [[nodiscard]] FixAtMoment FixAt(UtcMillis moment, UtcMillis receiverNow, bool final) const;
    // The last fix at or before moment and the first after it; false for a side without one.
    void FixesAround(UtcMillis moment, FixEntry* before, bool* hasBefore, FixEntry* after, bool* hasAfter) const;

private:
    // oldest at first, count of them from there, in the order recorded
    const FixEntry& At(std::size_t i) const { return entries[(first + i) % kCapacity]; }
    void FindClockOffset();
    FixEntry& Newest() { return entries[(first + count - 1) % kCapacity]; }
    const FixEntry& Newest() const { return entries[(first + count - 1) % kCapacity]; }

    FixEntry entries[kCapacity];
    std::size_t first = 0;
    std::size_t count = 0;
    bool anyTimed = false;
    // When the newest entry's moment was first taken.
    UtcMillis newestSince = 0;
    // The largest moment less receivedAt of the timed entries: the one read with the least delay.
    UtcMillis clockOffset = 0;
    bool hasClockOffset = false;
};

// The capture's recent fixes, beside CurrentFix.
extern FixHistory RecentFixes;

// The system clock at the grain the file system stamps files with, so that a photo written just
// after a fix is never stamped before it.
[[nodiscard]] UtcMillis FileClockNow();

// A reader that has taken a sentence this recently (receiver's clock) has read up to now.
constexpr UtcMillis kReaderLagMs = 2000;
