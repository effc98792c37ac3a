// SPDX-License-Identifier: GPL-3.0-or-later
// The registry store's reader on arbitrary files. What it reads must survive its own save: the text
// written from a parsed store parses back to the same store. Then the file is the real store under a
// temporary XDG_CONFIG_HOME: the four settings are queried with no buffer, with small buffers and
// with exact ones (each followed by a canary), and loaded into the settings record, whose fields
// must stay terminated inside their arrays without touching what lies behind them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "report/log.h"
#include "fuzz/fuzz_support.h"
#include "platform/kernel/registry_store.h"
#include "settings/app_config.h"

namespace {

constexpr BYTE kCanary = 0xA5;
constexpr std::size_t kCanaryBytes = 16;
const LPCWSTR kNames[] = {u"ComPort", u"BaudRate", u"SourceDir", u"DestinationDir"};

std::string StoreFile()
{
    static const std::string* file = [] {
        const std::string folder = fuzz::TempFolder();
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        mkdir((folder + "/korvalo").c_str(), 0700);
        return new std::string(folder + "/korvalo/registry.reg");
    }();
    return *file;
}

bool SameStore(const kernel::RegistryStore& a, const kernel::RegistryStore& b)
{
    if (a.keys.size() != b.keys.size())
        return false;
    for (std::size_t k = 0; k < a.keys.size(); ++k) {
        const kernel::RegistryKey& x = a.keys[k];
        const kernel::RegistryKey& y = b.keys[k];
        if (x.path != y.path || x.values.size() != y.values.size())
            return false;
        for (std::size_t v = 0; v < x.values.size(); ++v)
            if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
                x.values[v].data != y.values[v].data)
                return false;
    }
    return true;
}

// One query into a buffer of capacity bytes followed by a canary; returns what the query returned.
LONG Query(HKEY key, LPCWSTR name, DWORD capacity, DWORD needed, DWORD expectedType)
{
    BYTE* buffer = new BYTE[capacity + kCanaryBytes];
    std::memset(buffer, kCanary, capacity + kCanaryBytes);
    DWORD size = capacity;
    DWORD type = 0xDEADBEEF;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, buffer, &size);
    FUZZ_CHECK(result == ERROR_SUCCESS || result == ERROR_MORE_DATA);
    FUZZ_CHECK(size == needed && type == expectedType);
    for (std::size_t i = capacity; i < capacity + kCanaryBytes; ++i)
        FUZZ_CHECK(buffer[i] == kCanary);
    if (result == ERROR_MORE_DATA) {
        FUZZ_CHECK(capacity < needed);
        for (std::size_t i = 0; i < capacity; ++i)
            FUZZ_CHECK(buffer[i] == kCanary);
    } else {
        FUZZ_CHECK(capacity >= needed);
        // A string comes back terminated inside what was reported.
        if (type == REG_SZ)
            FUZZ_CHECK(needed >= 2 && buffer[needed - 2] == 0 && buffer[needed - 1] == 0);
    }
    delete[] buffer;
    return result;
}

void QueryValues()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvalo", 0, 0, &key) != ERROR_SUCCESS)
        return;
    for (LPCWSTR name : kNames) {
        DWORD needed = 0;
        DWORD type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &needed) != ERROR_SUCCESS)
            continue;
        for (DWORD capacity : {DWORD{0}, DWORD{1}, DWORD{2}, DWORD{4}, needed > 0 ? needed - 1 : 0, needed})
            Query(key, name, capacity, needed, type);
    }
    RegCloseKey(key);
}

bool TerminatedWithin(const WCHAR* field, std::size_t units)
{
    for (std::size_t i = 0; i < units; ++i)
        if (field[i] == 0)
            return true;
    return false;
}

// The speed the record must hold after loading: the stored DWORD when there is one, else its own.
DWORD StoredSpeed(kernel::RegistryStore store)
{
    kernel::RegistryKey* key = store.FindKey(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo");
    const kernel::RegistryValue* value = key != nullptr ? kernel::FindValue(*key, u"BaudRate") : nullptr;
    DWORD speed = 4800;
    if (value != nullptr && value->type == REG_DWORD && value->data.size() == sizeof speed)
        std::memcpy(&speed, value->data.data(), sizeof speed);
    return speed;
}

void LoadSettings(const kernel::RegistryStore& store)
{
    std::FILE* const stream = diagnostic::LogStream();
    FUZZ_CHECK(Config.SetComPort(u"/dev/ttyUSB0"));
    Config.SetBaudRate(4800);
    FUZZ_CHECK(Config.SetSourceDir(u"/home/user/Photos"));
    FUZZ_CHECK(Config.SetDestinationDir(u"/home/user/Tagged"));
    // Whether the key is there is the store's business; what the record then holds is checked.
    static_cast<void>(Config.Load());
    FUZZ_CHECK(TerminatedWithin(Config.GetComPort(), AppConfig::PortCapacity));
    FUZZ_CHECK(TerminatedWithin(Config.GetSourceDir(), AppConfig::FolderCapacity));
    FUZZ_CHECK(TerminatedWithin(Config.GetDestinationDir(), AppConfig::FolderCapacity));
    FUZZ_CHECK(Config.GetBaudRate() == StoredSpeed(store));
    FUZZ_CHECK(diagnostic::LogEnabled() && diagnostic::LogStream() == stream);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    StoreFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kernel::RegistryStore read = kernel::ParseRegistry(reinterpret_cast<const char*>(data), size);
    const std::string saved = kernel::FormatRegistry(read);
    const kernel::RegistryStore reread = kernel::ParseRegistry(saved.data(), saved.size());
    FUZZ_CHECK(SameStore(read, reread));
    FUZZ_CHECK(kernel::FormatRegistry(reread) == saved);

    FUZZ_CHECK(fuzz::WriteBytes(StoreFile(), data, size));
    QueryValues();
    LoadSettings(read);
    return 0;
}
