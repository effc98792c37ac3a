// The sentence parser on arbitrary lines as the line reader hands them over: at most 127
// characters, terminated, in a buffer that ends right behind the terminator. A line that is not
// stored changes nothing and posts nothing; a stored one is a checksummed GPGGA sentence whose
// fields are what landed in the fix, and the fix keeps its invariants whatever came before. The GPS
// IFD block is then built from the stored fix, as the writer would.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geotag/gps_ifd.h"
#include "gps/gga_parser.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"

namespace {

constexpr std::size_t kLineCapacity = 127;

HWND StandInWindow()
{
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x4A17));
}

// A fix that is not the zero record, so that a hemisphere left alone can be told from one stored.
GpsFix Previous()
{
    GpsFix fix{};
    fix.SetLatitude("1111.1111");
    fix.SetLatitudeRef('S');
    fix.SetLongitude("22222.2222");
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

// What a stored line must be: '$', fields up to '*', and exactly two hex digits of their XOR.
void CheckStoredLine(std::string_view line, const GpsFix& before, const GpsFix& after, bool valid)
{
    FUZZ_CHECK(line.substr(0, 7) == "$GPGGA,");
    const std::size_t star = line.find('*');
    FUZZ_CHECK(star != std::string_view::npos && line.size() == star + 3);
    unsigned checksum = 0;
    for (char c : line.substr(1, star - 1))
        checksum ^= static_cast<unsigned char>(c);
    FUZZ_CHECK(HexValue(line[star + 1]) >= 0 && HexValue(line[star + 2]) >= 0);
    FUZZ_CHECK(static_cast<unsigned>(HexValue(line[star + 1]) * 16 + HexValue(line[star + 2])) == checksum);

    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(1, star - 1);
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
        fields.push_back(rest.substr(0, comma));
    fields.push_back(rest);
    FUZZ_CHECK(fields.size() >= 11);

    FUZZ_CHECK(after.latitude == fields[2] && after.longitude == fields[4] && after.altitude == fields[9]);
    const char latitudeRef = fields[3].empty() ? ',' : fields[3][0];
    const char longitudeRef = fields[5].empty() ? ',' : fields[5][0];
    FUZZ_CHECK(after.latitudeRef == (latitudeRef == 'N' || latitudeRef == 'S' ? latitudeRef : before.latitudeRef));
    FUZZ_CHECK(after.longitudeRef ==
               (longitudeRef == 'E' || longitudeRef == 'W' ? longitudeRef : before.longitudeRef));
    FUZZ_CHECK(after.altitudeRef == 0);
    FUZZ_CHECK(valid == (!fields[6].empty() && fields[6][0] != '0'));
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

    const GpsFix before = Previous();
    CurrentFix = before;
    FixValid = false;

    ParseSentence(line.get());
    const int updates = DrainUpdates();

    WaitForSingleObject(FixLock, INFINITE);
    const GpsFix after = CurrentFix;
    const bool valid = FixValid;
    ReleaseMutex(FixLock);

    FUZZ_CHECK(Terminated(after.latitude) && Terminated(after.longitude) && Terminated(after.altitude));
    FUZZ_CHECK(after.latitudeRef == 0 || after.latitudeRef == 'N' || after.latitudeRef == 'S');
    FUZZ_CHECK(after.longitudeRef == 0 || after.longitudeRef == 'E' || after.longitudeRef == 'W');
    FUZZ_CHECK(after.altitudeRef == 0 || after.altitudeRef == 1);
    FUZZ_CHECK(std::strlen(after.latitude) <= 12 && std::strlen(after.longitude) <= 12 && std::strlen(after.altitude) <= 12);

    FUZZ_CHECK(updates <= 1);
    if (updates == 0) {
        FUZZ_CHECK(std::memcmp(&after, &before, sizeof after) == 0 && !valid);
        return 0;
    }
    CheckStoredLine(std::string_view(line.get(), length), before, after, valid);

    // The photo's GPS IFD is built from whatever the receiver sent.
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        const BYTE* block = BuildGpsIfd(after, 0xFFFF, order);
        FUZZ_CHECK(block[14 + 8] == static_cast<BYTE>(after.latitudeRef));
        FUZZ_CHECK(block[62 + 8] == 0 || block[62 + 8] == 1);
    }
    return 0;
}
