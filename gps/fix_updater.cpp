// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/fix_updater.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <type_traits>
#include <variant>

#include "gps/fix_history.h"
#include "gps/gpsd_report.h"

#include "gps/nmea/sentence_table.h"
#include "report/log.h"

HWND MainWindowHandle = nullptr;

namespace {

// The receiver that went last and why, for the window's lines; guarded by FixLock, written by Lost.
WCHAR LostDevice[MAX_PATH] = {};
Reason LostReason;

// A receiver sends its RMC after its GGA of the same second: this many fixes wait for one before
// the system clock's date is taken.
constexpr int FixesBeforeSystemDate = 2;

constexpr double KmhPerKnot = 1.852;
constexpr double KmhPerMetreASecond = 3.6;
constexpr double FullCircle = 360.0;

// What one sentence says about its epoch: its time of day (-1: the current epoch's), its
// position or that there is no fix, and what it says beside the position.
struct EpochNews {
    UtcMillis timeOfDay = -1;
    const nmea::Position* position = nullptr;
    bool noFix = false;
    bool twoD = false;
    FixDetails details;
};

// A course of 360 degrees is north, as 0 is.
double Course(double degrees)
{
    return degrees >= 0.0 ? std::fmod(degrees, FullCircle) : kUnknown;
}

// GGA and GNS: the satellites in use and the HDOP.
FixDetails SatellitesAndHdop(std::string_view satellites, std::string_view hdop)
{
    FixDetails details;
    details.satellites = nmea::ReadCount(satellites);
    details.hdop = nmea::ReadDecimal(hdop);
    return details;
}

FixDetails Details(const nmea::GgaRecord& record)
{
    return SatellitesAndHdop(record.satellites, record.hdop);
}

FixDetails Details(const nmea::GnsRecord& record)
{
    return SatellitesAndHdop(record.satellites, record.hdop);
}

FixDetails Details(const nmea::RmcRecord& record)
{
    FixDetails details;
    details.days = record.days;
    details.speedKmh = nmea::ReadDecimal(record.speedKnots) * KmhPerKnot;
    details.course = Course(nmea::ReadDecimal(record.course));
    return details;
}

FixDetails Details(const nmea::GllRecord&)
{
    return {};
}

EpochNews News(const std::monostate&, nmea::Verdict)
{
    return {};
}

EpochNews News(const nmea::GsaRecord& record, nmea::Verdict verdict)
{
    FixDetails details;
    details.hdop = nmea::ReadDecimal(record.hdop);
    details.pdop = nmea::ReadDecimal(record.pdop);
    return {-1, nullptr, verdict != nmea::Verdict::Fix, record.fixMode == "2", details};
}

template <typename PositionRecord>
EpochNews News(const PositionRecord& record, nmea::Verdict verdict)
{
    const bool fix = verdict == nmea::Verdict::Fix;
    return {record.timeOfDay, fix ? &record.position : nullptr, !fix, false, fix ? Details(record) : FixDetails{}};
}

// A known value into field (unknown is -1 for counts and moments, NaN for measures); true when
// that changed it.
template <typename Value>
bool TakeKnown(Value known, Value* field)
{
    const bool isKnown = std::is_floating_point_v<Value> ? !std::isnan(static_cast<double>(known)) : known >= 0;
    if (!isKnown || known == *field)
        return false;
    *field = known;
    return true;
}

// What from knows into into; true when that changed anything.
bool Merge(const FixDetails& from, FixDetails* into)
{
    const bool changed[] = {TakeKnown(from.timeOfDay, &into->timeOfDay), TakeKnown(from.days, &into->days),
                            TakeKnown(from.satellites, &into->satellites), TakeKnown(from.hdop, &into->hdop),
                            TakeKnown(from.pdop, &into->pdop),           TakeKnown(from.speedKmh, &into->speedKmh),
                            TakeKnown(from.course, &into->course)};
    return std::any_of(std::begin(changed), std::end(changed), [](bool c) { return c; });
}

// A gpsd angle in degrees as the NMEA text a fix keeps: degreeDigits digits of degrees, then
// minutes to a ten-millionth (a centimetre).
void AngleText(double degrees, int degreeDigits, char* text, std::size_t size)
{
    constexpr long long UnitsPerMinute = 10000000;
    constexpr long long UnitsPerDegree = 60 * UnitsPerMinute;
    const long long units = std::llround(std::fabs(degrees) * static_cast<double>(UnitsPerDegree));
    const long long minutes = units % UnitsPerDegree;
    std::snprintf(text, size, "%0*d%02d.%07d", degreeDigits, static_cast<int>(units / UnitsPerDegree),
                  static_cast<int>(minutes / UnitsPerMinute), static_cast<int>(minutes % UnitsPerMinute));
}

// The texts of a TPV's position, with room for any number the formats can write; what fits a
// fix is shorter.
constexpr std::size_t ReportTextCapacity = 48;
struct ReportTexts {
    char latitude[ReportTextCapacity];
    char longitude[ReportTextCapacity];
    char altitude[ReportTextCapacity];
};

// A TPV's position into texts; false when it has none a place can have.
bool ReportPosition(const gpsd::Tpv& tpv, ReportTexts* texts, nmea::Position* position)
{
    constexpr double MaxLatitude = 90.0;
    constexpr double MaxLongitude = 180.0;
    if (!(std::fabs(tpv.latitude) <= MaxLatitude && std::fabs(tpv.longitude) <= MaxLongitude))
        return false;
    AngleText(tpv.latitude, 2, texts->latitude, sizeof texts->latitude);
    AngleText(tpv.longitude, 3, texts->longitude, sizeof texts->longitude);
    position->latitude = texts->latitude;
    position->latitudeRef = tpv.latitude < 0 ? "S" : "N";
    position->longitude = texts->longitude;
    position->longitudeRef = tpv.longitude < 0 ? "W" : "E";
    position->altitude = {};
    // The altitude only with a 3D fix: above mean sea level, else what an older gpsd calls alt.
    const double metres = std::isnan(tpv.altitudeMsl) ? tpv.altitude : tpv.altitudeMsl;
    if (tpv.mode == 3 && !std::isnan(metres)) {
        std::snprintf(texts->altitude, sizeof texts->altitude, "%.3f", metres);
        if (!nmea::IsAltitude(texts->altitude))
            return false;
        position->altitude = texts->altitude;
    }
    return true;
}

} // namespace

void LogVerdict(nmea::Verdict verdict, const nmea::Sentence& sentence, const nmea::Record& record)
{
    // The received checksum runs to the end of the line, so it is terminated.
    if (verdict == nmea::Verdict::ChecksumFailed)
        Log(u"checksum failed,%hs,%hs\n", sentence.computedChecksum, sentence.receivedChecksum.data());
    else if (verdict != nmea::Verdict::Fix && !std::holds_alternative<std::monostate>(record))
        Log(u"no fix: %hs\n", nmea::VerdictText(verdict));
}

// Only a position whose verdict is Fix has its hemispheres.
void StorePosition(const nmea::Position& position, GpsFix* fix)
{
    fix->SetLatitude(position.latitude);
    fix->SetLatitudeRef(position.latitudeRef[0]);
    fix->SetLongitude(position.longitude);
    fix->SetLongitudeRef(position.longitudeRef[0]);
    fix->SetAltitude(position.altitude);
    fix->SetAltitudeRef(0);
}

void TakeDetails(const nmea::Record& record, nmea::Verdict verdict, FixDetails* details)
{
    const EpochNews news = std::visit([verdict](const auto& r) { return News(r, verdict); }, record);
    if (news.noFix)
        return;
    FixDetails said = news.details;
    said.timeOfDay = news.timeOfDay;
    Merge(said, details);
}

void FixUpdater::Started()
{
    WaitForSingleObject(FixLock, INFINITE);
    RecentFixes.Clear();
    ReleaseMutex(FixLock);
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}

bool FixUpdater::Take(const char* line)
{
    nmea::Sentence sentence;
    nmea::Record record;
    const nmea::Verdict verdict = nmea::ParseSentence(line, &sentence, &record);
    LogVerdict(verdict, sentence, record);
    if (const auto* rmc = std::get_if<nmea::RmcRecord>(&record)) {
        if (verdict == nmea::Verdict::Fix && rmc->days >= 0 && rmc->timeOfDay >= 0) {
            receiverMoment = rmc->days * kMillisPerDay + rmc->timeOfDay;
            receiverTick = GetTickCount();
        }
    }
    const EpochNews news = std::visit([verdict](const auto& r) { return News(r, verdict); }, record);
    if (news.timeOfDay >= 0 && news.timeOfDay != epochTime) {
        epochTime = news.timeOfDay;
        epoch = Epoch::Open;
        epochTwoD = false;
        epochDetails = FixDetails{};
        epochDetails.timeOfDay = epochTime;
    }
    if (news.noFix) {
        epoch = Epoch::NoFix;
        Publish(nullptr, NoFixMoment(news.timeOfDay), {});
        return false;
    }
    const bool detailed = Merge(news.details, &epochDetails);
    const bool dropAltitude = news.twoD && !epochTwoD && epoch == Epoch::Fix3D;
    epochTwoD = epochTwoD || news.twoD;
    const bool published = epoch == Epoch::Fix2D || epoch == Epoch::Fix3D;
    nmea::Position position = news.position != nullptr ? *news.position : nmea::Position{};
    if (epochTwoD)
        position.altitude = {};
    const bool withAltitude = !position.altitude.empty();
    // The epoch's fix stays; what this sentence adds to it goes into it.
    if (news.position == nullptr || epoch == Epoch::NoFix || (!withAltitude && epoch == Epoch::Fix3D)) {
        if (published && (detailed || dropAltitude))
            Amend(dropAltitude);
        return false;
    }
    epoch = withAltitude ? Epoch::Fix3D : Epoch::Fix2D;
    const UtcMillis moment = FixMoment(news.timeOfDay);
    // A date the receiver gave, or one reckoned from its clock; never the system's.
    if (epochDetails.days < 0 && receiverMoment != 0 && moment > 0)
        epochDetails.days = moment / kMillisPerDay;
    Publish(&position, moment, epochDetails);
    return true;
}

bool FixUpdater::TakeReport(const char* line, std::string_view device)
{
    gpsd::Tpv tpv;
    gpsd::Sky reportSky;
    const gpsd::ReportVerdict verdict = gpsd::ParseReport(line, &tpv, &reportSky);
    if (verdict != gpsd::ReportVerdict::Tpv && verdict != gpsd::ReportVerdict::Sky)
        return false;
    const std::string_view from = verdict == gpsd::ReportVerdict::Tpv ? tpv.device : reportSky.device;
    if (device.empty() && reportDevice[0] == '\0' && from.size() < sizeof reportDevice)
        std::copy_n(from.data(), from.size(), reportDevice);
    if (from != (device.empty() ? std::string_view(reportDevice) : device))
        return false;
    if (verdict == gpsd::ReportVerdict::Sky) {
        FixDetails news;
        news.satellites = reportSky.satellitesUsed;
        news.hdop = reportSky.hdop >= 0.0 ? reportSky.hdop : kUnknown;
        news.pdop = reportSky.pdop >= 0.0 ? reportSky.pdop : kUnknown;
        Merge(news, &sky);
        // The fix of the TPV before it, which the SKY of the same cycle often follows.
        if (fixed && Merge(news, &epochDetails))
            Amend(false);
        return false;
    }
    // Status 7 is a time server's report without a position, 8 a simulation.
    constexpr double TimeOnly = 7;
    constexpr double Simulated = 8;
    ReportTexts texts;
    nmea::Position position;
    if ((tpv.mode != 2 && tpv.mode != 3) || tpv.status == TimeOnly || tpv.status == Simulated ||
        !ReportPosition(tpv, &texts, &position)) {
        Log(u"no fix in the report\n");
        Publish(nullptr, 0, {});
        return false;
    }
    UtcMillis time = 0;
    FixDetails details;
    if (gpsd::ParseReportTime(tpv.time, &time) && time >= 0) {
        details.timeOfDay = time % kMillisPerDay;
        details.days = time / kMillisPerDay;
    }
    details.speedKmh = tpv.speed >= 0.0 ? tpv.speed * KmhPerMetreASecond : kUnknown;
    details.course = Course(tpv.track);
    Merge(sky, &details);
    epochDetails = details;
    Publish(&position, details.days >= 0 ? time : 0, details);
    return true;
}

void FixUpdater::Clear()
{
    Publish(nullptr, 0, {});
}

void FixUpdater::Lost(LPCWSTR device, const Reason& reason)
{
    Clear();
    Log(u"receiver lost\n");
    WaitForSingleObject(FixLock, INFINITE);
    StringCchCopyW(LostDevice, MAX_PATH, device);
    LostReason = reason;
    ReleaseMutex(FixLock);
    PostMessageW(MainWindowHandle, WM_GPS_RECEIVER, ReceiverLost, 0);
}

void FixUpdater::Back()
{
    Log(u"receiver back\n");
    PostMessageW(MainWindowHandle, WM_GPS_RECEIVER, ReceiverBack, 0);
}

void ReceiverLine(WPARAM news, LPWSTR line, std::size_t capacity)
{
    WaitForSingleObject(FixLock, INFINITE);
    if (news == ReceiverLost)
        StringCchPrintfW(line, capacity, u"receiver %s lost: %s", LostDevice, LostReason.Detail());
    else
        StringCchPrintfW(line, capacity, u"receiver %s back", LostDevice);
    ReleaseMutex(FixLock);
}

void FixUpdater::ExpireStale()
{
    if (fixed && GetTickCount() - fixTick >= StaleFixMs) {
        Log(u"fix stale\n");
        Clear();
    }
}

void FixUpdater::Stopped()
{
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = false;
    RecentFixes.Record(nullptr, 0, FileClockNow());
    ReleaseMutex(FixLock);
    fixed = false;
    PostMessageW(MainWindowHandle, WM_GPS_STOPPED, 0, 0);
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}

// The UTC moment of a fix at timeOfDay; 0 when it has no time or its date is not known yet.
UtcMillis FixUpdater::FixMoment(UtcMillis timeOfDay)
{
    if (timeOfDay < 0)
        return 0;
    if (receiverMoment != 0)
        return NearestMoment(ReceiverNow(), timeOfDay);
    if (++undatedFixes <= FixesBeforeSystemDate)
        return 0;
    return NearestMoment(SystemUtcNow(), timeOfDay);
}

// As FixMoment, without waiting for a date: a stretch without a fix only needs to begin near its time.
UtcMillis FixUpdater::NoFixMoment(UtcMillis timeOfDay) const
{
    if (timeOfDay < 0)
        return 0;
    return NearestMoment(receiverMoment != 0 ? ReceiverNow() : SystemUtcNow(), timeOfDay);
}

// Now on the receiver's clock, from the last moment it gave; receiverMoment must be set.
UtcMillis FixUpdater::ReceiverNow() const
{
    return receiverMoment + (GetTickCount() - receiverTick);
}

void FixUpdater::Amend(bool dropAltitude)
{
    WaitForSingleObject(FixLock, INFINITE);
    if (dropAltitude)
        CurrentFix.SetAltitude("");
    CurrentFix.details = epochDetails;
    // The history's newest entry of this moment is then the whole fix.
    RecentFixes.Record(&CurrentFix, CurrentFixTime, FileClockNow());
    ReleaseMutex(FixLock);
    // Details alone wait for the next fix's message: each message is a point of the track.
    if (dropAltitude) {
        epoch = Epoch::Fix2D;
        PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
    }
}

// A position that is no fix leaves the texts of the last fix; nothing shows them while FixValid is clear.
void FixUpdater::Publish(const nmea::Position* position, UtcMillis moment, const FixDetails& details)
{
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = position != nullptr;
    if (position != nullptr) {
        StorePosition(*position, &CurrentFix);
        CurrentFix.details = details;
        CurrentFixTime = moment;
    }
    RecentFixes.Record(position != nullptr ? &CurrentFix : nullptr, moment, FileClockNow());
    ReleaseMutex(FixLock);
    fixed = position != nullptr;
    fixTick = GetTickCount();
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}
