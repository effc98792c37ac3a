// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/gpsd_report.h"

#include <charconv>
#include <cmath>

namespace gpsd {

namespace {

// A cursor over one line of JSON; it reads the top-level object's members and skips the values
// it is not asked for, nested objects and arrays included.
class Json {
public:
    explicit Json(std::string_view text) : text(text) {}

    bool Take(char c)
    {
        SkipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // A string's text between its quotes, escapes left as they are.
    bool String(std::string_view* value)
    {
        SkipSpace();
        if (at >= text.size() || text[at] != '"')
            return false;
        const std::size_t begin = ++at;
        for (; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\')
                ++at;
        }
        if (at >= text.size())
            return false;
        *value = text.substr(begin, at++ - begin);
        return true;
    }

    bool Number(double* value)
    {
        SkipSpace();
        const char* begin = text.data() + at;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
        if (error != std::errc() || !std::isfinite(*value))
            return false;
        at += static_cast<std::size_t>(end - begin);
        return true;
    }

    // Any value: a string, a number, a word (true, false, null), an object or an array.
    bool Skip()
    {
        SkipSpace();
        if (at >= text.size())
            return false;
        std::string_view ignored;
        if (text[at] == '"')
            return String(&ignored);
        if (text[at] != '{' && text[at] != '[') {
            const std::size_t begin = at;
            while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && text[at] != ' ')
                ++at;
            return at > begin;
        }
        int depth = 0;
        do {
            if (text[at] == '"') {
                if (!String(&ignored))
                    return false;
                continue;
            }
            depth += text[at] == '{' || text[at] == '[' ? 1 : text[at] == '}' || text[at] == ']' ? -1 : 0;
            ++at;
        } while (depth > 0 && at < text.size());
        return depth == 0;
    }

    // The members of an object, each name handed to read, which takes its value or returns false
    // to have it skipped.
    template <typename Read>
    bool Object(Read read)
    {
        if (!Take('{'))
            return false;
        for (bool first = true; !Take('}'); first = false) {
            std::string_view name;
            if ((!first && !Take(',')) || !String(&name) || !Take(':'))
                return false;
            if (!read(name) && !Skip())
                return false;
        }
        return true;
    }

    // A SKY's satellites: how many the array lists and how many of them are "used":true.
    bool Satellites(int* listed, int* used)
    {
        if (!Take('['))
            return false;
        for (bool first = true; !Take(']'); first = false) {
            if (!first && !Take(','))
                return false;
            ++*listed;
            const bool read = Object([&](std::string_view name) {
                if (name != "used" || !Word("true"))
                    return false;
                ++*used;
                return true;
            });
            if (!read)
                return false;
        }
        return true;
    }

    bool AtEnd()
    {
        SkipSpace();
        return at == text.size();
    }

private:
    bool Word(std::string_view word)
    {
        SkipSpace();
        if (text.substr(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    void SkipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }

    std::string_view text;
    std::size_t at = 0;
};

// The satellites in use as a SKY gives them: uSat, unless it and nSat are 0, which is a report sent
// before the receiver listed its sky; an older gpsd gives only the list with each one's used flag.
int SatellitesUsed(double used, double seen, int listed, int flagged)
{
    constexpr double MostSatellites = 1000;
    const bool known = used >= 0 && used <= MostSatellites && used == std::floor(used);
    if (known && (used > 0 || seen > 0))
        return static_cast<int>(used);
    return listed > 0 ? flagged : -1;
}

} // namespace

ReportVerdict ParseReport(std::string_view line, Tpv* tpv, Sky* sky)
{
    *tpv = Tpv{{}, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, {}};
    *sky = Sky{{}, -1, NAN, NAN};
    double used = NAN;
    double seen = NAN;
    int listed = 0;
    int flagged = 0;
    std::string_view reportClass;
    const struct {
        std::string_view name;
        double* value;
    } numbers[] = {
        {"mode", &tpv->mode},          {"status", &tpv->status},        {"lat", &tpv->latitude},
        {"lon", &tpv->longitude},      {"altMSL", &tpv->altitudeMsl},   {"alt", &tpv->altitude},
        {"speed", &tpv->speed},        {"track", &tpv->track},          {"hdop", &sky->hdop},
        {"pdop", &sky->pdop},          {"uSat", &used},                 {"nSat", &seen},
    };
    const struct {
        std::string_view name;
        std::string_view* value;
    } texts[] = {{"class", &reportClass}, {"device", &tpv->device}, {"time", &tpv->time}};
    Json json(line);
    const bool read = json.Object([&](std::string_view name) {
        for (const auto& number : numbers) {
            if (number.name == name)
                return json.Number(number.value);
        }
        for (const auto& text : texts) {
            if (text.name == name)
                return json.String(text.value);
        }
        return name == "satellites" && json.Satellites(&listed, &flagged);
    });
    if (!read || !json.AtEnd())
        return ReportVerdict::NotAReport;
    sky->device = tpv->device;
    sky->satellitesUsed = SatellitesUsed(used, seen, listed, flagged);
    return reportClass == "TPV" ? ReportVerdict::Tpv : reportClass == "SKY" ? ReportVerdict::Sky : ReportVerdict::OtherClass;
}

bool ParseReportTime(std::string_view text, UtcMillis* moment)
{
    return !text.empty() && text.back() == 'Z' && ParseIsoTime(text.data(), text.size(), moment);
}

} // namespace gpsd
