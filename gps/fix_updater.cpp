#include "gps/fix_updater.h"

#include <variant>

#include "gps/nmea/sentence_table.h"
#include "report/log.h"

HWND MainWindowHandle = nullptr;

namespace {

// A receiver sends its RMC after its GGA of the same second: this many fixes wait for one before
// the system clock's date is taken.
constexpr int FixesBeforeSystemDate = 2;

// What one sentence says about its epoch: its time of day (-1: the current epoch's), and its
// position or that there is no fix.
struct EpochNews {
    UtcMillis timeOfDay = -1;
    const nmea::Position* position = nullptr;
    bool noFix = false;
    bool twoD = false;
};

EpochNews News(const std::monostate&, nmea::Verdict)
{
    return {};
}

EpochNews News(const nmea::GsaRecord& record, nmea::Verdict verdict)
{
    return {-1, nullptr, verdict != nmea::Verdict::Fix, record.fixMode == "2"};
}

template <typename PositionRecord>
EpochNews News(const PositionRecord& record, nmea::Verdict verdict)
{
    const bool fix = verdict == nmea::Verdict::Fix;
    return {record.timeOfDay, fix ? &record.position : nullptr, !fix, false};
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

void FixUpdater::Started()
{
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
    }
    if (news.noFix) {
        epoch = Epoch::NoFix;
        Publish(nullptr, 0);
        return false;
    }
    if (news.twoD) {
        epochTwoD = true;
        if (epoch == Epoch::Fix3D)
            DropAltitude();
    }
    if (news.position == nullptr || epoch == Epoch::NoFix)
        return false;
    nmea::Position position = *news.position;
    if (epochTwoD)
        position.altitude = {};
    const bool withAltitude = !position.altitude.empty();
    if (!withAltitude && epoch == Epoch::Fix3D)
        return false;
    epoch = withAltitude ? Epoch::Fix3D : Epoch::Fix2D;
    Publish(&position, FixMoment(news.timeOfDay));
    return true;
}

void FixUpdater::Clear()
{
    Publish(nullptr, 0);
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
        return NearestMoment(receiverMoment + (GetTickCount() - receiverTick), timeOfDay);
    if (++undatedFixes <= FixesBeforeSystemDate)
        return 0;
    return NearestMoment(SystemUtcNow(), timeOfDay);
}

void FixUpdater::DropAltitude()
{
    WaitForSingleObject(FixLock, INFINITE);
    CurrentFix.SetAltitude("");
    ReleaseMutex(FixLock);
    epoch = Epoch::Fix2D;
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}

// A position that is no fix leaves the texts of the last fix; nothing shows them while FixValid is clear.
void FixUpdater::Publish(const nmea::Position* position, UtcMillis moment)
{
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = position != nullptr;
    if (position != nullptr) {
        StorePosition(*position, &CurrentFix);
        CurrentFixTime = moment;
    }
    ReleaseMutex(FixLock);
    fixed = position != nullptr;
    fixTick = GetTickCount();
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}
