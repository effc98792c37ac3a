// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/xmp_sidecar.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "geotag/exif_block.h"
#include "geotag/gps_ifd.h"

namespace {

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// The packet's wrapper: the begin attribute holds the byte order mark, the id is the one XMP fixes.
constexpr std::string_view kPacketHead =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
constexpr std::string_view kPacketTail =
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";
// Deeper nesting than any sidecar has; it bounds the scanner's scope list.
constexpr std::size_t kDeepest = 256;

// The GPS IFD's fields are built in one order; the sidecar reads the numbers back from it.
constexpr ByteOrder kFieldOrder = ByteOrder::Little;

DWORD Number(const TiffField& field, std::size_t index)
{
    return ReadU32(field.value.data() + 4 * index, kFieldOrder);
}

// An ASCII field's text without its terminator.
std::string_view Text(const TiffField& field)
{
    return {reinterpret_cast<const char*>(field.value.data()), field.count - 1};
}

// "DDD,MM.mmmmmmk": the GPS IFD's degrees, minutes and hundredths of seconds as XMP's coordinate.
std::string Coordinate(const TiffField& angle, const TiffField& ref)
{
    char text[48];
    std::snprintf(text, sizeof text, "%u,%.6f%.*s", static_cast<unsigned>(Number(angle, 0)),
                  Number(angle, 2) + static_cast<double>(Number(angle, 4)) / Number(angle, 5) / 60.0,
                  static_cast<int>(Text(ref).size()), Text(ref).data());
    return text;
}

// A UTC moment to the millisecond, as an XMP date-time names it.
struct Moment {
    int year, month, day;
    unsigned hours, minutes, seconds, millis;
};

Moment MomentOf(UtcMillis moment)
{
    const long long days = (moment >= 0 ? moment : moment - kMillisPerDay + 1) / kMillisPerDay;
    const auto ofDay = static_cast<unsigned>(moment - days * kMillisPerDay);
    Moment m{};
    CivilFromDays(days, &m.year, &m.month, &m.day);
    m.hours = ofDay / 3600000;
    m.minutes = ofDay / 60000 % 60;
    m.seconds = ofDay / 1000 % 60;
    m.millis = ofDay % 1000;
    return m;
}

// The GPS IFD's date ("YYYY:MM:DD") and time stamp (hours, minutes and seconds, whole or to the
// millisecond).
Moment MomentOf(const TiffField& date, const TiffField& time)
{
    Moment m{};
    if (std::sscanf(std::string(Text(date)).c_str(), "%d:%d:%d", &m.year, &m.month, &m.day) != 3)
        return m;
    const DWORD denominator = Number(time, 5) == 0 ? 1 : Number(time, 5);
    m.hours = Number(time, 0);
    m.minutes = Number(time, 2);
    m.seconds = Number(time, 4) / denominator;
    m.millis = static_cast<unsigned>(static_cast<unsigned long long>(Number(time, 4) % denominator) * 1000 / denominator);
    return m;
}

// "YYYY-MM-DDTHH:MM:SS.sssZ", the fraction only as long as it needs to be, as the GPS IFD's
// rationals say it.
std::string DateTime(const Moment& m)
{
    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02u:%02u:%02u", m.year, m.month, m.day, m.hours,
                               m.minutes, m.seconds);
    if (m.millis != 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03u", m.millis);
        while (text[length - 1] == '0')
            --length;
    }
    return std::string(text, static_cast<std::size_t>(length)).append("Z");
}

// A field's value as its XMP property writes it: bytes joined by dots (GPSVersionID's 2.2.0.0), a
// rational as "N/D", a text as it is.
std::string Value(const TiffField& field)
{
    std::string text;
    if (field.type == kTypeAscii)
        return std::string(Text(field));
    for (DWORD i = 0; i < field.count; ++i) {
        if (i > 0)
            text.push_back('.');
        if (field.type == kTypeByte)
            text.append(std::to_string(field.value[i]));
        else
            text.append(std::to_string(Number(field, 2 * i))).append("/").append(std::to_string(Number(field, 2 * i + 1)));
    }
    return text;
}

const TiffField* FieldOf(const std::vector<TiffField>& fields, WORD tag)
{
    const auto found = std::find_if(fields.begin(), fields.end(), [tag](const TiffField& f) { return f.tag == tag; });
    return found == fields.end() ? nullptr : &*found;
}

// The Exif schema's property of each GPS IFD field. The hemispheres are part of XMP's coordinates,
// and the time stamp and the date one date-time, so none of them is here.
struct Property {
    WORD tag;
    const char* name;
};
constexpr Property kProperties[] = {
    {kTagGpsVersionId, "GPSVersionID"},   {kTagGpsLatitude, "GPSLatitude"},      {kTagGpsLongitude, "GPSLongitude"},
    {kTagGpsAltitudeRef, "GPSAltitudeRef"}, {kTagGpsAltitude, "GPSAltitude"},    {kTagGpsSatellites, "GPSSatellites"},
    {kTagGpsMeasureMode, "GPSMeasureMode"}, {kTagGpsDop, "GPSDOP"},              {kTagGpsSpeedRef, "GPSSpeedRef"},
    {kTagGpsSpeed, "GPSSpeed"},           {kTagGpsTrackRef, "GPSTrackRef"},      {kTagGpsTrack, "GPSTrack"},
};

// XMP's time stamp is a date-time: the GPS IFD's date and time, else the moment the position stands
// for (fixTime); empty when neither is known.
std::string TimeStamp(const std::vector<TiffField>& fields, UtcMillis fixTime)
{
    const TiffField* time = FieldOf(fields, kTagGpsTimeStamp);
    const TiffField* date = FieldOf(fields, kTagGpsDateStamp);
    if (time != nullptr && date != nullptr)
        return DateTime(MomentOf(*date, *time));
    return fixTime != 0 ? DateTime(MomentOf(fixTime)) : std::string();
}

// The description with the fix's GPS properties, those of the GPS IFD's fields in its order, about
// the resource the sidecar's other descriptions name (about holds the attribute's text as the
// source wrote it).
std::string GpsDescription(const GpsFix& fix, UtcMillis fixTime, std::string_view about)
{
    std::string d = "  <rdf:Description xmlns:rdf=\"";
    d.append(kRdfNamespace).append("\" xmlns:exif=\"").append(kExifNamespace).append("\"\n");
    d.append("    rdf:about=\"");
    for (const char c : about)
        d.append(c == '"' ? "&quot;" : std::string_view(&c, 1));
    d.append("\"\n");
    const std::vector<TiffField> fields = GpsFields(fix, kFieldOrder);
    for (const TiffField& field : fields) {
        const auto property = std::find_if(std::begin(kProperties), std::end(kProperties),
                                           [&field](const Property& p) { return p.tag == field.tag; });
        if (property == std::end(kProperties))
            continue;
        std::string value;
        if (field.tag == kTagGpsLatitude)
            value = Coordinate(field, *FieldOf(fields, kTagGpsLatitudeRef));
        else if (field.tag == kTagGpsLongitude)
            value = Coordinate(field, *FieldOf(fields, kTagGpsLongitudeRef));
        else
            value = Value(field);
        d.append("    exif:").append(property->name).append("=\"").append(value).append("\"\n");
    }
    if (const std::string time = TimeStamp(fields, fixTime); !time.empty())
        d.append("    exif:GPSTimeStamp=\"").append(time).append("\"\n");
    d.append("    />\n");
    return d;
}

// What the scan of a sidecar found.
struct Found {
    std::size_t rdfEnd = std::string::npos; // where the rdf:RDF element's end tag starts
    std::string about;                      // the first description's rdf:about, as written
    bool aboutSeen = false;
    bool position = false;                  // exif:GPSLatitude or exif:GPSLongitude
    std::string otherGps;                   // another exif:GPS property, by its local name
};

struct Scope {
    std::string element; // the qualified name, to match the end tag
    std::size_t bindings; // how many of the namespace bindings are this element's and its ancestors'
    bool rdf;            // the element is rdf:RDF
};

struct Binding {
    std::string prefix;
    std::string uri;
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : text(text) {}

    Reason Scan(Found* found);

private:
    Reason Fail(const char16_t* what) const
    {
        return Reason::Detailed(refusal::kSidecarNotXmp, 0, u"%s at byte %lld", what, static_cast<long long>(at));
    }
    bool Starts(std::string_view s) const { return text.substr(at, s.size()) == s; }
    bool Skip(std::string_view end);
    std::string_view Name();
    void SkipSpace();
    std::string_view Uri(std::string_view prefix) const;
    void Property(std::string_view qualified, bool isAttribute, Found* found) const;
    Reason StartTag(Found* found);
    Reason EndTag();

    std::string_view text;
    std::size_t at = 0;
    std::vector<Scope> open;
    std::vector<Binding> bindings;
    bool rootSeen = false;
};

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Scanner::Skip(std::string_view end)
{
    const std::size_t found = text.find(end, at);
    if (found == std::string_view::npos)
        return false;
    at = found + end.size();
    return true;
}

// Where s refers to an entity other than the five XML predefines or a character, else npos: with no
// DTD there are no others.
std::size_t BadReference(std::string_view s)
{
    for (std::size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i + 1)) {
        const std::size_t semicolon = s.find(';', i);
        if (semicolon == std::string_view::npos)
            return i;
        const std::string_view name = s.substr(i + 1, semicolon - i - 1);
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
            continue;
        const bool hex = name.size() > 2 && name[0] == '#' && name[1] == 'x';
        const std::size_t digits = hex ? 2 : 1;
        if (name.size() <= digits || name[0] != '#')
            return i;
        for (std::size_t d = digits; d < name.size(); ++d) {
            const char c = name[d];
            const bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!ok)
                return i;
        }
    }
    return std::string_view::npos;
}

std::string_view Scanner::Name()
{
    const std::size_t start = at;
    while (at < text.size() && IsNameChar(text[at]))
        ++at;
    return text.substr(start, at - start);
}

void Scanner::SkipSpace()
{
    while (at < text.size() && IsSpace(text[at]))
        ++at;
}

std::string_view Scanner::Uri(std::string_view prefix) const
{
    if (prefix == "xml")
        return kXmlNamespace;
    for (std::size_t i = bindings.size(); i > 0; --i) {
        if (bindings[i - 1].prefix == prefix)
            return bindings[i - 1].uri;
    }
    return {};
}

void Scanner::Property(std::string_view qualified, bool isAttribute, Found* found) const
{
    const std::size_t colon = qualified.find(':');
    // An attribute without a prefix is in no namespace.
    if (colon == std::string_view::npos && isAttribute)
        return;
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    if (Uri(prefix) != kExifNamespace || local.substr(0, 3) != "GPS")
        return;
    if (local == "GPSLatitude" || local == "GPSLongitude")
        found->position = true;
    else if (found->otherGps.empty())
        found->otherGps = local;
}

Reason Scanner::StartTag(Found* found)
{
    ++at;
    const std::string_view element = Name();
    if (element.empty())
        return Fail(u"a tag without a name");
    if (open.empty() && rootSeen)
        return Fail(u"a second root element");
    if (open.size() == kDeepest)
        return Fail(u"elements nested too deep");
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };
    std::vector<Attribute> attributes;
    for (;;) {
        const std::size_t before = at;
        SkipSpace();
        if (at >= text.size())
            return Fail(u"a tag that does not end");
        if (text[at] == '>' || Starts("/>"))
            break;
        if (at == before)
            return Fail(u"attributes without space between them");
        const std::string_view name = Name();
        SkipSpace();
        if (name.empty() || at >= text.size() || text[at] != '=')
            return Fail(u"an attribute without a value");
        ++at;
        SkipSpace();
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return Fail(u"an attribute value without quotes");
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos)
            return Fail(u"an attribute value that does not end");
        const std::string_view value = text.substr(at + 1, close - at - 1);
        if (value.find('<') != std::string_view::npos)
            return Fail(u"an attribute value with <");
        if (const std::size_t bad = BadReference(value); bad != std::string_view::npos) {
            at += 1 + bad;
            return Fail(u"an unknown entity");
        }
        for (const Attribute& a : attributes) {
            if (a.name == name)
                return Fail(u"an attribute given twice");
        }
        attributes.push_back({name, value});
        at = close + 1;
    }
    const bool empty = text[at] == '/';
    at += empty ? 2 : 1;
    const std::size_t outer = bindings.size();
    for (const Attribute& a : attributes) {
        if (a.name.substr(0, 6) == "xmlns:")
            bindings.push_back({std::string(a.name.substr(6)), std::string(a.value)});
        else if (a.name == "xmlns")
            bindings.push_back({std::string(), std::string(a.value)});
    }
    const std::size_t colon = element.find(':');
    const std::string_view local = colon == std::string_view::npos ? element : element.substr(colon + 1);
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : element.substr(0, colon);
    const bool inRdf = Uri(prefix) == kRdfNamespace;
    const bool rdf = inRdf && local == "RDF";
    if (rdf && found->rdfEnd != std::string::npos)
        return Fail(u"a second rdf:RDF");
    Property(element, false, found);
    for (const Attribute& a : attributes) {
        Property(a.name, true, found);
        const std::size_t c = a.name.find(':');
        if (inRdf && local == "Description" && !found->aboutSeen && c != std::string_view::npos &&
            a.name.substr(c + 1) == "about" && Uri(a.name.substr(0, c)) == kRdfNamespace) {
            found->about = a.value;
            found->aboutSeen = true;
        }
    }
    rootSeen = true;
    if (empty) {
        bindings.resize(outer);
        if (rdf)
            found->rdfEnd = at; // an empty rdf:RDF cannot take a child; refused below
        return {};
    }
    open.push_back({std::string(element), outer, rdf});
    return {};
}

Reason Scanner::EndTag()
{
    const std::size_t start = at;
    at += 2;
    const std::string_view element = Name();
    SkipSpace();
    if (at >= text.size() || text[at] != '>')
        return Fail(u"an end tag that does not end");
    if (open.empty() || open.back().element != element) {
        at = start;
        return Fail(u"an end tag that closes no open element");
    }
    ++at;
    bindings.resize(open.back().bindings);
    open.pop_back();
    return {};
}

Reason Scanner::Scan(Found* found)
{
    while (at < text.size()) {
        const std::size_t lt = text.find('<', at);
        const std::string_view between = text.substr(at, lt == std::string_view::npos ? std::string_view::npos : lt - at);
        if (const std::size_t bad = BadReference(between); bad != std::string_view::npos) {
            at += bad;
            return Fail(u"an unknown entity");
        }
        if (lt == std::string_view::npos) {
            at = text.size();
            break;
        }
        if (open.empty() && between.find_first_not_of(" \t\r\n") != std::string_view::npos &&
            !(at == 0 && between == "\xEF\xBB\xBF"))
            return Fail(u"text outside the root element");
        at = lt;
        Reason step;
        if (Starts("<?")) {
            if (!Skip("?>"))
                return Fail(u"a processing instruction that does not end");
        } else if (Starts("<!--")) {
            if (!Skip("-->"))
                return Fail(u"a comment that does not end");
        } else if (Starts("<![CDATA[")) {
            if (open.empty() || !Skip("]]>"))
                return Fail(u"a CDATA section outside an element or without an end");
        } else if (Starts("<!")) {
            // A DOCTYPE could declare entities; a sidecar has none, and none is read.
            return Fail(u"a document type declaration");
        } else if (Starts("</")) {
            const bool closesRdf = !open.empty() && open.back().rdf;
            const std::size_t tag = at;
            step = EndTag();
            if (!step.Failed() && closesRdf)
                found->rdfEnd = tag;
        } else {
            step = StartTag(found);
        }
        if (step.Failed())
            return step;
    }
    if (!open.empty())
        return Fail(u"an element that does not end");
    if (!rootSeen)
        return Fail(u"no element");
    return {};
}

} // namespace

std::string NewSidecar(const GpsFix& fix, UtcMillis fixTime)
{
    std::string sidecar(kPacketHead);
    sidecar.append(GpsDescription(fix, fixTime, ""));
    sidecar.append(kPacketTail);
    return sidecar;
}

Reason AddToSidecar(const std::string& source, const GpsFix& fix, UtcMillis fixTime, std::string* sidecar)
{
    Found found;
    Scanner scanner(source);
    if (const Reason scanned = scanner.Scan(&found); scanned.Failed())
        return scanned;
    if (found.rdfEnd == std::string::npos || source.compare(found.rdfEnd, 2, "</") != 0)
        return Reason::Detailed(refusal::kSidecarNotXmp, 0, u"no rdf:RDF element to add to");
    if (found.position)
        return Reason::Detailed(refusal::kHasGps, 0, u"the source sidecar holds exif:GPSLatitude or exif:GPSLongitude");
    if (!found.otherGps.empty())
        return Reason::Detailed(refusal::kUnsupported, 0, u"the source sidecar holds exif:%hs without a position",
                                found.otherGps.c_str());
    *sidecar = source.substr(0, found.rdfEnd);
    sidecar->append(GpsDescription(fix, fixTime, found.about));
    sidecar->append(source, found.rdfEnd, std::string::npos);
    return {};
}
