// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/window_place.h"

#include <cstring>

#include "settings/registry_values.h"

namespace {

// Stores the window's rectangle and maximised state as five REG_DWORD values under a key of their
// own. Loading is all or nothing: the caller's place is filled only when all five values were read
// and the size reaches the minimum. Saving goes through SetIfChanged for each value and reports
// whether all succeeded.
const WCHAR kKeyPath[] = u"SOFTWARE\\Korvalo\\Window";

struct Field {
    LPCWSTR name;
    DWORD value;
};

} // namespace

bool LoadWindowPlace(WindowPlace* place, LONG minimum)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &key) != ERROR_SUCCESS)
        return false;
    // The order matters, as the values are picked out by index below.
    Field fields[] = {{u"Left", 0}, {u"Top", 0}, {u"Width", 0}, {u"Height", 0}, {u"Maximized", 0}};
    bool complete = true;
    for (Field& f : fields)
        complete = complete && LoadDword(key, f.name, &f.value);
    RegCloseKey(key);
    // Left and top are stored as DWORDs of signed values: a window may start left of a second screen.
    const auto asSigned = [](DWORD v) {
        // Copies the bits unchanged, so a left of -8, stored as 4294967288, comes back as -8.
        LONG s = 0;
        std::memcpy(&s, &v, sizeof s);
        return s;
    };
    const LONG width = asSigned(fields[2].value);
    const LONG height = asSigned(fields[3].value);
    if (!complete || width < minimum || height < minimum)
        return false;
    *place = WindowPlace{asSigned(fields[0].value), asSigned(fields[1].value), width, height, fields[4].value != 0};
    return true;
}

bool SaveWindowPlace(const WindowPlace& place)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    WCHAR className[] = u"";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, className, REG_OPTION_NON_VOLATILE, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return false;
    const auto asDword = [](LONG v) {
        DWORD d = 0;
        std::memcpy(&d, &v, sizeof d);
        return d;
    };
    const Field fields[] = {{u"Left", asDword(place.left)},
                            {u"Top", asDword(place.top)},
                            {u"Width", asDword(place.width)},
                            {u"Height", asDword(place.height)},
                            {u"Maximized", place.maximized ? 1u : 0u}};
    // In the loop the call stands before "&& saved", so the remaining fields are still written
    // after one fails, while the result stays false.
    bool saved = true;
    // A window closed where it was opened writes nothing.
    for (const Field& f : fields)
        saved = SetIfChanged(key, f.name, REG_DWORD, reinterpret_cast<const BYTE*>(&f.value), sizeof f.value) ==
                    ERROR_SUCCESS &&
                saved;
    RegCloseKey(key);
    return saved;
}
