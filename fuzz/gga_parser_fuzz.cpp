// SPDX-License-Identifier: GPL-3.0-or-later
// The sentence parser (and gpsd's report parser) on arbitrary lines as the line reader hands them over: at most 127
// characters, terminated, in a buffer that ends right behind the terminator. A fix is only ever a
// checksummed GGA sentence of a talker that is not proprietary, with a fix quality from 1 to 6 and a
// position some place on earth has; a line that is no GGA sentence changes nothing and posts
// nothing. The GPS IFD block is then built from the stored fix, as the writer would, and must give
// back the position the sentence carried.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geotag/byte_order.h"
#include "geotag/gps_ifd.h"
#include "gps/fix_updater.h"
#include "gps/gps_fix.h"
#include "gps/nmea/sentence_table.h"

namespace {

constexpr std::size_t kLineCapacity = 127;

HWND StandInWindow()
{
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x4A17));
}

// A fix that is not the zero record, so that a fix left alone can be told from one stored.
GpsFix Previous()
{
    GpsFix fix{};
    fix.SetLatitude("1111.1111");
    fix.SetLatitudeRef('S');
    fix.SetLongitude("02222.2222");
    fix.SetLongitudeRef('W');
    fix.SetAltitude("-3.5");
    fix.SetAltitudeRef(1);
    return fix;
}

int DrainUpdates()
{
    int updates = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        FUZZ_CHECK(msg.hwnd == StandInWindow() && msg.message == WM_GPS_UPDATED && msg.wParam == 0 && msg.lParam == 0);
        ++updates;
    }
    return updates;
}

bool Terminated(const char (&text)[15])
{
    return std::memchr(text, '\0', sizeof text) != nullptr;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    const std::size_t star = line.find('*');
    std::string_view rest = line.substr(1, star - 1);
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
        fields.push_back(rest.substr(0, comma));
    fields.push_back(rest);
    return fields;
}

// What a GGA sentence must be: '$', a talker's GGA identifier, fields up to '*', and exactly two hex
// digits of their XOR.
void CheckGgaLine(std::string_view line)
{
    FUZZ_CHECK(line.size() > 7 && line[0] == '$' && line[1] >= 'A' && line[1] <= 'Z' && line[1] != 'P' &&
               line[2] >= 'A' && line[2] <= 'Z' && line.substr(3, 4) == "GGA,");
    const std::size_t star = line.find('*');
    FUZZ_CHECK(star != std::string_view::npos && line.size() == star + 3);
    unsigned checksum = 0;
    for (char c : line.substr(1, star - 1))
        checksum ^= static_cast<unsigned char>(c);
    FUZZ_CHECK(HexValue(line[star + 1]) >= 0 && HexValue(line[star + 2]) >= 0);
    FUZZ_CHECK(static_cast<unsigned>(HexValue(line[star + 1]) * 16 + HexValue(line[star + 2])) == checksum);
    FUZZ_CHECK(Fields(line).size() >= 11);
}

double Rational(const BYTE* at, ByteOrder order)
{
    return static_cast<double>(ReadU32(at, order)) / static_cast<double>(ReadU32(at + 4, order));
}

// The stored fix against the sentence, and the GPS IFD block built from it: degrees, minutes and
// seconds give back the sentence's angle to the block's resolution, and the altitude its metres.
void CheckFix(std::string_view line, const GpsFix& fix)
{
    const std::vector<std::string_view> f = Fields(line);
    FUZZ_CHECK(f[6].size() == 1 && f[6][0] >= '1' && f[6][0] <= '6');
    FUZZ_CHECK(std::string_view(fix.latitude) == f[2].substr(0, 14));
    FUZZ_CHECK(std::string_view(fix.longitude) == f[4].substr(0, 14));
    FUZZ_CHECK(std::string_view(fix.altitude) == f[9].substr(0, 14));
    FUZZ_CHECK(f[3].size() == 1 && fix.latitudeRef == f[3][0] && (fix.latitudeRef == 'N' || fix.latitudeRef == 'S'));
    FUZZ_CHECK(f[5].size() == 1 && fix.longitudeRef == f[5][0] && (fix.longitudeRef == 'E' || fix.longitudeRef == 'W'));
    FUZZ_CHECK(f[10].empty() || f[10] == "M");
    FUZZ_CHECK(fix.altitudeRef == 0);

    const double latitude = std::atof(std::string(f[2].substr(0, 2)).c_str()) +
                            std::atof(std::string(f[2].substr(2)).c_str()) / 60.0;
    const double longitude = std::atof(std::string(f[4].substr(0, 3)).c_str()) +
                             std::atof(std::string(f[4].substr(3)).c_str()) / 60.0;
    const double metres = std::atof(std::string(f[9]).c_str());
    FUZZ_CHECK(latitude >= 0.0 && latitude <= 90.0 && longitude >= 0.0 && longitude <= 180.0);
    FUZZ_CHECK(std::isfinite(metres) && metres >= -1000.0 && metres <= 100000.0);
    // A 2D fix carries no altitude.
    FUZZ_CHECK(fix.HasAltitude() == !f[9].empty());

    constexpr DWORD Base = 0xFFFE;
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        const std::vector<BYTE> bytes = BuildGpsIfd(fix, Base, order);
        // The value of tag's entry in the block, in the entry or where it points; null without one.
        auto value = [&bytes, order](WORD tag) -> const BYTE* {
            for (DWORD i = 0; i < ReadU16(bytes.data(), order); ++i) {
                const BYTE* entry = bytes.data() + 2 + kIfdEntrySize * i;
                if (ReadU16(entry, order) != tag)
                    continue;
                const DWORD size = TypeSize(ReadU16(entry + 2, order)) * ReadU32(entry + 4, order);
                return size <= 4 ? entry + kIfdValueField : bytes.data() + (ReadU32(entry + kIfdValueField, order) - Base);
            }
            return nullptr;
        };
        FUZZ_CHECK(value(kTagGpsLatitudeRef)[0] == static_cast<BYTE>(fix.latitudeRef));
        FUZZ_CHECK(value(kTagGpsLongitudeRef)[0] == static_cast<BYTE>(fix.longitudeRef));
        const BYTE* lat = value(kTagGpsLatitude);
        const BYTE* lon = value(kTagGpsLongitude);
        const double blockLatitude = Rational(lat, order) + Rational(lat + 8, order) / 60.0 + Rational(lat + 16, order) / 3600.0;
        const double blockLongitude = Rational(lon, order) + Rational(lon + 8, order) / 60.0 + Rational(lon + 16, order) / 3600.0;
        // Seconds are rounded to hundredths.
        FUZZ_CHECK(std::fabs(blockLatitude - latitude) < 1e-5 && std::fabs(blockLongitude - longitude) < 1e-5);
        const BYTE* altitude = value(kTagGpsAltitude);
        FUZZ_CHECK((altitude != nullptr) == fix.HasAltitude() && (value(kTagGpsAltitudeRef) != nullptr) == fix.HasAltitude());
        if (altitude != nullptr) {
            FUZZ_CHECK(value(kTagGpsAltitudeRef)[0] == (std::atof(fix.altitude) < 0.0 ? 1 : 0));
            FUZZ_CHECK(std::fabs(Rational(altitude, order) - std::fabs(metres)) < 0.011);
        }
        FUZZ_CHECK(value(kTagGpsMeasureMode)[0] == (fix.HasAltitude() ? '3' : '2'));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    FixLock = CreateMutexW(nullptr, FALSE, nullptr);
    FUZZ_CHECK(FixLock != nullptr);
    MainWindowHandle = StandInWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && length < kLineCapacity && data[length] != 0)
        ++length;
    // Exactly as long as the line, so that a read past its terminator is caught.
    const std::unique_ptr<char[]> line(new char[length + 1]);
    std::memcpy(line.get(), data, length);
    line[length] = '\0';
    const std::string_view text(line.get(), length);

    // The same bytes as one of gpsd's reports: a fix it stores has a position a place can have.
    CurrentFix = Previous();
    FixValid = false;
    FixUpdater reports;
    if (reports.TakeReport(line.get(), "")) {
        FUZZ_CHECK(FixValid && Terminated(CurrentFix.latitude) && Terminated(CurrentFix.longitude) &&
                   Terminated(CurrentFix.altitude));
        const double latitude = std::atof(std::string(CurrentFix.latitude, 2).c_str());
        const double longitude = std::atof(std::string(CurrentFix.longitude, 3).c_str());
        FUZZ_CHECK(latitude <= 90.0 && longitude <= 180.0);
    }
    DrainUpdates();

    nmea::Sentence sentence;
    nmea::Record record;
    const nmea::Verdict verdict = nmea::ParseSentence(line.get(), &sentence, &record);
    const bool gga = std::holds_alternative<nmea::GgaRecord>(record);

    const GpsFix before = Previous();
    CurrentFix = before;
    FixValid = true;
    FixUpdater updater;
    const bool fix = updater.Take(line.get());
    const int updates = DrainUpdates();

    WaitForSingleObject(FixLock, INFINITE);
    const GpsFix after = CurrentFix;
    const bool valid = FixValid;
    ReleaseMutex(FixLock);

    const bool read = !std::holds_alternative<std::monostate>(record);
    FUZZ_CHECK(Terminated(after.latitude) && Terminated(after.longitude) && Terminated(after.altitude));
    if (!read) {
        // No sentence of a type read: nothing changes and nothing is posted.
        FUZZ_CHECK(!fix && updates == 0 && valid);
        FUZZ_CHECK(std::memcmp(&after, &before, sizeof after) == 0);
        return 0;
    }
    if (!gga) {
        // The other types: a fix is stored, else at most the fix is cleared.
        FUZZ_CHECK(updates <= 1 && (updates == 1 || valid) && (!fix || valid));
        return 0;
    }
    FUZZ_CHECK(fix == (verdict == nmea::Verdict::Fix));
    CheckGgaLine(text);
    FUZZ_CHECK(updates == 1 && valid == fix);
    if (!fix) {
        FUZZ_CHECK(std::memcmp(&after, &before, sizeof after) == 0);
        return 0;
    }
    CheckFix(text, after);
    return 0;
}
