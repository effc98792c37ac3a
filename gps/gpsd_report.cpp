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

    bool AtEnd()
    {
        SkipSpace();
        return at == text.size();
    }

private:
    void SkipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }

    std::string_view text;
    std::size_t at = 0;
};

} // namespace

ReportVerdict ParseReport(std::string_view line, Tpv* tpv)
{
    *tpv = Tpv{{}, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, {}};
    Json json(line);
    std::string_view reportClass;
    if (!json.Take('{'))
        return ReportVerdict::NotAReport;
    const struct {
        std::string_view name;
        double* value;
    } numbers[] = {
        {"mode", &tpv->mode},          {"status", &tpv->status},        {"lat", &tpv->latitude},
        {"lon", &tpv->longitude},      {"altMSL", &tpv->altitudeMsl},   {"alt", &tpv->altitude},
        {"speed", &tpv->speed},        {"track", &tpv->track},
    };
    const struct {
        std::string_view name;
        std::string_view* value;
    } texts[] = {{"class", &reportClass}, {"device", &tpv->device}, {"time", &tpv->time}};
    for (bool first = true; !json.Take('}'); first = false) {
        std::string_view name;
        if ((!first && !json.Take(',')) || !json.String(&name) || !json.Take(':'))
            return ReportVerdict::NotAReport;
        bool read = false;
        for (const auto& number : numbers)
            read = read || (number.name == name && json.Number(number.value));
        for (const auto& text : texts)
            read = read || (text.name == name && json.String(text.value));
        if (!read && !json.Skip())
            return ReportVerdict::NotAReport;
    }
    if (!json.AtEnd())
        return ReportVerdict::NotAReport;
    return reportClass == "TPV" ? ReportVerdict::Tpv : ReportVerdict::OtherClass;
}

bool ParseReportTime(std::string_view text, UtcMillis* moment)
{
    int year = 0;
    int month = 0;
    int day = 0;
    constexpr std::size_t DateLength = sizeof "yyyy-mm-ddT" - 1;
    if (text.size() <= DateLength || text.back() != 'Z' || !ReadDigits(text.data(), 4, &year) || text[4] != '-' ||
        !ReadDigits(text.data() + 5, 2, &month) || text[7] != '-' || !ReadDigits(text.data() + 8, 2, &day) ||
        text[10] != 'T' || !IsValidDate(year, month, day))
        return false;
    const std::string_view clock = text.substr(DateLength, text.size() - DateLength - 1);
    UtcMillis timeOfDay = 0;
    if (ReadTimeOfDay(clock.data(), clock.size(), true, &timeOfDay) != clock.size())
        return false;
    *moment = DaysFromCivil(year, month, day) * kMillisPerDay + timeOfDay;
    return true;
}

} // namespace gpsd
