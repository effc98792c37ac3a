// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer of CurrentFix, FixValid and CurrentFixTime, and the one that tells the main window
// about them: it takes the receiver's sentences on the reader thread, one at a time, keeps the
// receiver's clock, and lets a fix that nothing confirms go stale.
#pragma once

#include "gps/gps_fix.h"
#include "gps/nmea/sentence_table.h"
#include "platform/kernel.h"
#include "report/reason.h"

// Posted to MainWindowHandle with parameters 0 and 0.
constexpr UINT WM_GPS_UPDATED = WM_APP;
constexpr UINT WM_GPS_STOPPED = WM_APP + 1;
// The receiver went while capturing (wParam ReceiverLost) or opened again (ReceiverBack); the line
// to show is ReceiverLine's.
constexpr UINT WM_GPS_RECEIVER = WM_APP + 2;
constexpr WPARAM ReceiverLost = 0;
constexpr WPARAM ReceiverBack = 1;
// Room for the longest receiver line: the device's name and the reason's detail.
constexpr std::size_t ReceiverLineCapacity = MAX_PATH + Reason::kDetailCapacity + 32;

// The list line of a WM_GPS_RECEIVER: "receiver DEVICE lost: REASON" or "receiver DEVICE back".
void ReceiverLine(WPARAM news, LPWSTR line, std::size_t capacity);

// The window the reader's messages go to; set before a reader can start.
extern HWND MainWindowHandle;

// A fix that no accepted sentence has confirmed for this long is no fix: the receiver went silent,
// out of range or into a tunnel.
constexpr DWORD StaleFixMs = 10000;

// One per run of the reader, so that every run starts without the receiver's date.
// A receiver sends several sentences for one moment (its epoch); the fix is the newest position of
// the current epoch, one with an altitude (GGA, GNS) before one without (RMC, GLL), and any of
// them that says there is no fix (or a GSA with fix mode 1) makes the epoch no fix at once. A GSA
// with fix mode 2 says the receiver holds its altitude rather than measuring it: that epoch's fix
// has none.
class FixUpdater {
public:
    // A run begins: the window shows that there is no fix yet.
    void Started();
    // One line from the receiver; true when it gave a fix.
    bool Take(const char* line);
    // One line of a gpsd's reports; true when it gave a fix. Only the TPV and SKY reports of device
    // count, or without one, those of the first device that reports; a SKY gives the fix its
    // satellites in use, HDOP and PDOP, and the fixes after it too until the next SKY says otherwise.
    bool TakeReport(const char* line, std::string_view device);
    // No fix at once: the connection or the device is gone.
    void Clear();
    // The device went while capturing: no fix at once, and the window hears why.
    void Lost(LPCWSTR device, const Reason& reason);
    // The device that went is open again.
    void Back();
    // Clears a fix that no sentence has confirmed for StaleFixMs.
    void ExpireStale();
    // The run ends: no fix, then WM_GPS_STOPPED and WM_GPS_UPDATED.
    void Stopped();

private:
    enum class Epoch { Open, Fix2D, Fix3D, NoFix };

    UtcMillis FixMoment(UtcMillis timeOfDay);
    UtcMillis NoFixMoment(UtcMillis timeOfDay) const;
    UtcMillis ReceiverNow() const;
    void Publish(const nmea::Position* position, UtcMillis moment, const FixDetails& details);
    // The published fix of the current epoch takes epochDetails, and loses its altitude when asked
    // (which the window hears of).
    void Amend(bool dropAltitude);

    // The receiver's last dated moment and the tick it came at, for the date of the fixes after it.
    UtcMillis receiverMoment = 0;
    DWORD receiverTick = 0;
    int undatedFixes = 0;
    // The time of day of the current epoch (-1 before the first) and what it has said so far.
    UtcMillis epochTime = -1;
    Epoch epoch = Epoch::Open;
    bool epochTwoD = false;
    FixDetails epochDetails;
    bool fixed = false;
    DWORD fixTick = 0;
    // The device whose reports a gpsd:// source without one takes: the first that reported.
    char reportDevice[MAX_PATH] = {};
    // What the device's SKY reports said of the satellites in use and the dilutions of precision.
    FixDetails sky;
};

// The log line of a line's verdict: the failed checksum, or why a sentence read is no fix.
void LogVerdict(nmea::Verdict verdict, const nmea::Sentence& sentence, const nmea::Record& record);
// Stores a position's texts and hemispheres into fix.
void StorePosition(const nmea::Position& position, GpsFix* fix);
// What a sentence with a fix says beside its position (its time of day, satellites, DOP, date,
// speed, course) into details, as the reader takes it into its epoch's fix: the known values
// replace those in details.
void TakeDetails(const nmea::Record& record, nmea::Verdict verdict, FixDetails* details);
