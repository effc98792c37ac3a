// SPDX-License-Identifier: GPL-3.0-or-later
// The text form of the registry store, as a registry export writes it.
#include "platform/kernel/registry_store.h"

#include <cstring>

#include "platform/kernel/text_codec.h"

namespace kernel {

namespace {

// Converts between the text of a registry export and a RegistryStore. ParseRegistry brings the
// bytes to UTF-8, checks the header and goes line by line: a key line selects the current key, and
// the value lines after it are parsed into that key. FormatRegistry writes the store back in the
// same syntax, choosing for each value a form that keeps its bytes. Names are held as UTF-16 and
// compared without regard to case. The store's exportText and skippedLines flags tell the caller
// whether the text was an export and whether a line was not fully taken in.
constexpr std::string_view Header = "Windows Registry Editor Version 5.00";

// Folds one UTF-16 unit at a time, so texts of different length are never equal.
bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// On failure *out may hold the part converted so far, so callers use it only after true.
bool ToWide(std::string_view utf8, std::u16string* out)
{
    out->clear();
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const int len = DecodeUtf8(s + i, utf8.size() - i, &cp);
        // A NUL cannot be part of a quoted string: it would end the value early.
        if (len == 0 || cp == 0)
            return false;
        char16_t units[2];
        // EncodeUtf16 fills units while the arguments are evaluated, before append reads them; it
        // returns how many units the character took.
        out->append(units, static_cast<std::size_t>(EncodeUtf16(cp, units)));
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// UTF-16 without NULs or line breaks to UTF-8; false when the text cannot stand in a quoted line.
bool ToQuotable(std::u16string_view wide, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < wide.size();) {
        // A line break would split the stored line in two, and ToWide refuses a NUL when the file
        // is read back.
        if (wide[i] == 0 || wide[i] == u'\r' || wide[i] == u'\n')
            return false;
        char32_t cp = 0;
        const int units = DecodeUtf16(wide.data() + i, wide.size() - i, &cp);
        if (units == 0)
            return false;
        unsigned char bytes[4];
        out->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(EncodeUtf8(cp, bytes)));
        i += static_cast<std::size_t>(units);
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A carriage return is cut only at the end, which makes CRLF files read like LF files.
std::string_view TrimSpace(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A quoted text at the start of s, \\ and \" unescaped; the rest of s follows the closing quote.
bool TakeQuoted(std::string_view& s, std::string* text)
{
    if (s.empty() || s.front() != '"')
        return false;
    text->clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        // Only these two escapes exist: a backslash before any other character is kept as it
        // stands, so \n stays two characters.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            ++i;
        text->push_back(s[i]);
    }
    // Without a closing quote s is left unchanged; it is shortened only on success.
    return false;
}

// Reads pairs of hex digits separated by commas, so "01, ff" gives the bytes 1 and 255. Empty text
// is valid and gives no bytes, and a comma at the very end is accepted.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>* data)
{
    data->clear();
    s = TrimSpace(s);
    while (!s.empty()) {
        if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0)
            return false;
        data->push_back(static_cast<BYTE>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
        s = TrimSpace(s.substr(2));
        if (s.empty())
            break;
        if (s.front() != ',')
            return false;
        s = TrimSpace(s.substr(1));
    }
    return true;
}

// The start of the text picks the form: a quote, "dword:", "hex:" or "hex(type):". Anything else
// fails.
bool ParseData(std::string_view s, RegistryValue* value)
{
    std::string text;
    if (TakeQuoted(s, &text)) {
        std::u16string wide;
        if (!TrimSpace(s).empty() || !ToWide(text, &wide))
            return false;
        value->type = REG_SZ;
        // Room for the terminator as well, which c_str() supplies: "ab" becomes 6 bytes.
        value->data.resize((wide.size() + 1) * 2);
        std::memcpy(value->data.data(), wide.c_str(), value->data.size());
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        const std::string_view digits = TrimSpace(s.substr(6));
        // Eight hex digits fill a 32-bit number exactly, so the sum below cannot overflow.
        if (digits.empty() || digits.size() > 8)
            return false;
        DWORD number = 0;
        for (char c : digits) {
            if (HexDigit(c) < 0)
                return false;
            number = number * 16 + static_cast<DWORD>(HexDigit(c));
        }
        value->type = REG_DWORD;
        value->data.resize(4);
        std::memcpy(value->data.data(), &number, 4);
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        value->type = REG_BINARY;
        return ParseHexBytes(s.substr(4), &value->data);
    }
    if (s.substr(0, 4) == "hex(") {
        std::size_t i = 4;
        DWORD type = 0;
        // Reads at most eight digits, at positions 4 to 11. For "hex(7):" it stops at position 5,
        // where "):" must follow; a ninth digit fails that test.
        for (; i < s.size() && i < 12 && HexDigit(s[i]) >= 0; ++i)
            type = type * 16 + static_cast<DWORD>(HexDigit(s[i]));
        if (i == 4 || s.substr(i, 2) != "):")
            return false;
        value->type = type;
        return ParseHexBytes(s.substr(i + 2), &value->data);
    }
    return false;
}

bool ParseValueLine(std::string_view line, RegistryValue* value)
{
    std::string name;
    // The @ sign stands for the value with the empty name; FormatRegistry writes such a value the
    // same way.
    if (!line.empty() && line.front() == '@') {
        line.remove_prefix(1);
    } else if (!TakeQuoted(line, &name)) {
        return false;
    }
    // The equals sign must follow the name directly; a space between them makes the line fail.
    if (line.empty() || line.front() != '=')
        return false;
    line.remove_prefix(1);
    return ToWide(name, &value->name) && StorableName(value->name) && ParseData(line, value);
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendHex(std::string& out, const std::vector<BYTE>& data)
{
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
}

// A REG_SZ is written as a quoted text when that keeps it exactly: whole UTF-16 units, one
// terminator at the end and nothing a line cannot hold.
bool QuotableString(const RegistryValue& value, std::string* text)
{
    const std::size_t size = value.data.size();
    if (value.type != REG_SZ || size < 2 || size % 2 != 0)
        return false;
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), value.data.data(), size);
    if (wide.back() != 0)
        return false;
    // Only the final terminator goes. A further NUL before it makes ToQuotable fail, and the value
    // is then written as hex so that no byte is lost.
    wide.pop_back();
    return ToQuotable(wide, text);
}

} // namespace

// FormatRegistry writes names without checking them again, so they have to pass here before they
// enter the store. The empty name passes.
bool StorableName(std::u16string_view name)
{
    std::string text;
    return ToQuotable(name, &text);
}

RegistryKey* RegistryStore::FindKey(std::u16string_view path)
{
    for (RegistryKey& key : keys)
        if (EqualNoCase(key.path, path))
            return &key;
    return nullptr;
}

// A key also exists when only a deeper one is stored: with A\B\C in the store, A\B and A exist
// too.
bool RegistryStore::KeyExists(std::u16string_view path) const
{
    for (const RegistryKey& key : keys) {
        const std::u16string_view stored = key.path;
        if (EqualNoCase(stored, path))
            return true;
        // The backslash test keeps a partial name from matching: "Soft" is not a parent of
        // "Software".
        if (stored.size() > path.size() && stored[path.size()] == u'\\' &&
            EqualNoCase(stored.substr(0, path.size()), path))
            return true;
    }
    return false;
}

// Returns the key already there, in its first spelling, or appends an empty one. Parents are not
// added, since KeyExists derives them.
RegistryKey& RegistryStore::AddKey(std::u16string_view path)
{
    if (RegistryKey* key = FindKey(path))
        return *key;
    keys.push_back(RegistryKey{std::u16string(path), {}});
    return keys.back();
}

RegistryValue* FindValue(RegistryKey& key, std::u16string_view name)
{
    for (RegistryValue& value : key.values)
        if (EqualNoCase(value.name, name))
            return &value;
    return nullptr;
}

namespace {

// UTF-16LE to UTF-8; false for an odd byte count or a surrogate out of its pair.
bool FromUtf16(std::string_view bytes, std::string* utf8)
{
    if (bytes.size() % 2 != 0)
        return false;
    std::u16string wide(bytes.size() / 2, u'\0');
    // Puts the low byte first whatever the machine's byte order; the unsigned casts keep bytes
    // above 0x7F from being sign-extended.
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    utf8->clear();
    // Line breaks are outside what a quoted text may hold, so the text goes over line by line.
    std::string line;
    // Start may equal the size: a text ending in a line break has an empty last part, which adds
    // nothing, and end + 1 then ends the loop.
    for (std::size_t start = 0; start <= wide.size();) {
        std::size_t end = wide.find(u'\n', start);
        if (end == std::u16string::npos)
            end = wide.size();
        std::u16string_view part(wide.data() + start, end - start);
        if (!part.empty() && part.back() == u'\r')
            part.remove_suffix(1);
        if (part.find(u'\0') != part.npos || part.find(u'\r') != part.npos || !ToQuotable(part, &line))
            return false;
        *utf8 += line;
        if (end < wide.size())
            *utf8 += '\n';
        start = end + 1;
    }
    return true;
}

} // namespace

RegistryStore ParseRegistry(const char* bytes, std::size_t size)
{
    RegistryStore store;
    std::string_view rest(bytes, size);
    // Declared out here because rest becomes a view into it and is used until the end.
    std::string decoded;
    if (rest.substr(0, 2) == "\xFF\xFE") {
        if (!FromUtf16(rest.substr(2), &decoded)) {
            store.exportText = false;
            return store;
        }
        rest = decoded;
    } else if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    const std::size_t headerEnd = rest.find('\n');
    // Text without the header gives an empty store with exportText false, on which LoadStore marks
    // the file unusable instead of reading it as having no keys.
    if (TrimSpace(rest.substr(0, headerEnd)) != Header) {
        store.exportText = false;
        return store;
    }
    rest = headerEnd == std::string_view::npos ? std::string_view() : rest.substr(headerEnd + 1);
    RegistryKey* current = nullptr;
    std::string joined;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = TrimSpace(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Long hex data may go on over several lines, each but the last ending in a backslash.
        const bool continued = !line.empty() && line.back() == '\\';
        if (!joined.empty() || (continued && line.find("=hex") != line.npos)) {
            joined.append(continued ? line.substr(0, line.size() - 1) : line);
            // At the end of the text nothing is left to join, so what was gathered is parsed as it
            // stands.
            if (continued && !rest.empty())
                continue;
            // From here line is a view into joined, which is therefore cleared only at the bottom
            // of the loop.
            line = joined;
        }
        // Blank lines need no handling; any other line has to be taken in by a branch below or it
        // sets skippedLines.
        bool understood = line.empty();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::u16string path;
            const std::string_view inside = line.substr(1, line.size() - 2);
            // "[-key]" deletes a key in an export; this store has nothing to delete, so it is skipped.
            current = !inside.empty() && inside.front() != '-' && ToWide(inside, &path) && StorableName(path)
                          ? &store.AddKey(path)
                          : nullptr;
            // After a refused key line current is null, so the values under it are skipped instead
            // of landing in the key before.
            understood = current != nullptr;
        } else if (current != nullptr) {
            RegistryValue value;
            if (ParseValueLine(line, &value)) {
                RegistryValue* old = FindValue(*current, value.name);
                // For a repeated name the later value wins, but the line still counts as skipped
                // because the earlier value is lost.
                understood = old == nullptr;
                if (old != nullptr)
                    *old = std::move(value);
                else
                    current->values.push_back(std::move(value));
            }
        }
        store.skippedLines = store.skippedLines || !understood;
        joined.clear();
    }
    return store;
}

std::string FormatRegistry(const RegistryStore& store)
{
    std::string out(Header);
    out += "\n\n";
    std::string text;
    for (const RegistryKey& key : store.keys) {
        // Written without escapes: the reader strips only the outer brackets, so backslashes and
        // brackets inside a path come back unchanged.
        ToQuotable(key.path, &text);
        out += '[';
        out += text;
        out += "]\n";
        for (const RegistryValue& value : key.values) {
            if (value.name.empty()) {
                out += '@';
            } else {
                ToQuotable(value.name, &text);
                AppendQuoted(out, text);
            }
            out += '=';
            if (QuotableString(value, &text)) {
                // A number is written as dword only when it has exactly 4 bytes, 16 as
                // dword:00000010; with any other size it falls through to the hex form, which
                // keeps type and bytes.
                AppendQuoted(out, text);
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                DWORD number;
                std::memcpy(&number, value.data.data(), 4);
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08x", number);
                out += "dword:";
                out += digits;
            } else {
                // The longest prefix, "hex(ffffffff):", takes 14 characters and a terminator, so
                // it fits.
                char prefix[16];
                if (value.type == REG_BINARY)
                    std::snprintf(prefix, sizeof prefix, "hex:");
                else
                    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
                out += prefix;
                AppendHex(out, value.data);
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace kernel
