// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/gpx_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "track/gpx_writer.h"

namespace {

const char kGpx10[] = "http://www.topografix.com/GPX/1/0";
const char kGpx11[] = "http://www.topografix.com/GPX/1/1";
// The parser's tables have fixed sizes. StartTag checks each limit before it adds an entry, so a
// file beyond one is refused with a message.
constexpr int kMaxDepth = 64;
constexpr int kMaxBindings = 256;
constexpr int kMaxAttributes = 64;
// Includes the terminating zero that Unescaped writes, so an unescaped value has at most 63
// characters.
constexpr std::size_t kValueCapacity = 64;
// What a file that grows while it is read is read further by.
constexpr std::size_t kReadChunk = 65536;

// A piece of the file's bytes, neither owned nor terminated. It is good only while the buffer
// given to ParseGpx lives, and is printed with %.*s.
struct Span {
    const char* at;
    std::size_t length;

    bool Is(const char* text) const { return std::strlen(text) == length && std::memcmp(at, text, length) == 0; }
};

// What an element means at its place in the tree, not by its name alone. Other covers whatever is
// not used; such elements are still checked for proper nesting.
enum class Role { Other, Gpx, Trk, Trkseg, Trkpt, Rte, Rtept, Wpt, Ele, Time, Extensions, CameraClock };

bool IsPoint(Role role)
{
    return role == Role::Trkpt || role == Role::Rtept || role == Role::Wpt;
}

// An open element. EndTag compares its name with the end tag's, and start lets a message name the
// line where it was opened.
struct Element {
    Span name;
    const char* start;
    int bindings; // how many namespace bindings were in force before this element's own
    Role role;
};

struct Binding {
    Span prefix; // empty for the default namespace
    Span uri;
};

struct Attribute {
    Span name;
    Span value;
};

// Goes through the bytes once, with at as the only position. Run picks a method by what follows
// '<'; StartTag pushes an element and finds its role, Text gathers the content of ele and time,
// and EndTag pops the element and reads that content. A method that returns false has filled
// failure through Fail, and the callers pass the false up unchanged.
class Parser {
public:
    Parser(const char* bytes, std::size_t length, GpxTrack* track, Reason* failure)
        : begin(bytes), at(bytes), end(bytes + length), track(track), failure(failure)
    {
    }

    bool Run();

private:
    // The format is argument 3 because a member function's hidden this counts as the first.
    bool Fail(const char* where, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int LineOf(const char* where) const;
    bool StartsWith(const char* text) const
    {
        const std::size_t length = std::strlen(text);
        return static_cast<std::size_t>(end - at) >= length && std::memcmp(at, text, length) == 0;
    }
    bool SkipPast(const char* terminator, const char* what);
    void SkipSpace();
    bool ReadName(Span* name);
    bool CheckReferences(Span text);
    bool StartTag();
    bool EndTag();
    bool Text();
    bool Doctype();
    Span Resolve(Span name, bool attribute) const;
    Role RoleOf(Span name, Role parent) const;
    bool OpenPoint(const Attribute* attributes, int count);
    bool ClosePoint();
    bool ReadCameraClock(const Attribute* attributes, int count);

    const char* begin;
    const char* at;
    const char* end;
    GpxTrack* track;
    Reason* failure;
    Element stack[kMaxDepth];
    int depth = 0;
    Binding bindings[kMaxBindings];
    int bindingCount = 0;
    bool rootSeen = false;
    bool rootClosed = false;
    // The number of the newest segment, raised before use, so the first is 0. A trkseg without
    // points takes a number too.
    int segment = -1;
    // Below 0 until the current trk has a trkpt outside a trkseg; later ones in the same trk then
    // share its number.
    int looseSegment = -1;
    int routeSegment = -1;
    // The point being read. Points do not nest by RoleOf's rules, so one is enough; ClosePoint
    // stores it.
    TrackPoint point{};
    bool pointHasTime = false;
    Role pointRole = Role::Other;
    // Route points and waypoints wait here until the end of the file, when it is known whether a
    // timed track point makes them needless.
    std::vector<TrackPoint> routePoints;
    std::vector<TrackPoint> waypoints;
    // The raw text of the open ele or time, with its references still in it. It may come in
    // several pieces, as a comment can split it.
    char value[kValueCapacity];
    std::size_t valueLength = 0;
    bool valueTooLong = false;
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameStart(char c)
{
    // Any byte of a multi-byte UTF-8 character is accepted in a name without being decoded. The
    // cast matters where char is signed, as such bytes would be negative there.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// "gpx:trk" gives "trk"; a name without a colon is returned as it is.
Span LocalName(Span name)
{
    const void* colon = std::memchr(name.at, ':', name.length);
    if (colon == nullptr)
        return name;
    const char* local = static_cast<const char*>(colon) + 1;
    return {local, name.length - static_cast<std::size_t>(local - name.at)};
}

// The text with its character and entity references replaced, into copy (kValueCapacity bytes,
// terminated); false when it does not fit. A reference to a character beyond ASCII becomes '?':
// no number or time has one. References were checked when the text was read.
bool Unescaped(Span text, char* copy, std::size_t* length)
{
    static const struct {
        const char* name;
        char c;
    } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.length; ++i) {
        // Keeps one byte back for the terminator.
        if (out + 1 >= kValueCapacity)
            return false;
        if (text.at[i] != '&') {
            copy[out++] = text.at[i];
            continue;
        }
        const char* end = static_cast<const char*>(std::memchr(text.at + i, ';', text.length - i));
        const Span name{text.at + i + 1, static_cast<std::size_t>(end - text.at) - i - 1};
        // Stays '?' for an entity that is not among the five XML defines.
        char c = '?';
        if (name.length > 1 && name.at[0] == '#') {
            const bool hex = name.at[1] == 'x';
            char digits[kValueCapacity];
            // Digits after "#" or "#x": "#65" has two and is read in base 10, "#x41" has two and
            // is read in base 16, and both give 'A'.
            const std::size_t count = name.length - (hex ? 2 : 1);
            if (count == 0 || count >= sizeof digits)
                return false;
            std::memcpy(digits, name.at + (hex ? 2 : 1), count);
            digits[count] = 0;
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits, &stop, hex ? 16 : 10);
            // Something other than a digit was left over, as in "#6z".
            if (*stop != 0)
                return false;
            c = code > 0 && code < 0x80 ? static_cast<char>(code) : '?';
        } else {
            for (const auto& entity : kEntities)
                c = name.Is(entity.name) ? entity.c : c;
        }
        copy[out++] = c;
        // Moves on to the ';', which the loop's own step then passes.
        i = static_cast<std::size_t>(end - text.at);
    }
    copy[out] = 0;
    *length = out;
    return true;
}

// A number filling the whole text: xsd:decimal, or with an exponent as some programs write it;
// false for anything else.
bool ParseDecimal(Span text, double* number)
{
    char copy[kValueCapacity];
    std::size_t length = 0;
    if (!Unescaped(text, copy, &length) || length == 0)
        return false;
    bool digits = false;
    bool exponent = false;
    // The characters are checked first because strtod would also take "inf", "nan" and hexadecimal
    // numbers, none of which belong in a coordinate.
    for (std::size_t i = 0; i < length; ++i) {
        const char c = copy[i];
        // A sign may stand first or right after the exponent letter, so "-1.5e-3" passes and "1-5"
        // does not.
        const bool signAllowed = i == 0 || (exponent && (copy[i - 1] == 'e' || copy[i - 1] == 'E'));
        if (c >= '0' && c <= '9')
            digits = true;
        else if ((c == 'e' || c == 'E') && digits && !exponent)
            exponent = true;
        else if (!((c == '.' && !exponent) || ((c == '-' || c == '+') && signAllowed)))
            return false;
    }
    char* stop = nullptr;
    *number = std::strtod(copy, &stop);
    // The loop lets "1.2.3" and "1e" through; strtod stops early in both, so they fail here. The
    // digits flag refuses a lone "." or "-".
    return digits && stop == copy + length;
}

// Moves only the bounds; the text is not copied.
Span Trimmed(const char* text, std::size_t length)
{
    while (length > 0 && IsSpace(text[0])) {
        ++text;
        --length;
    }
    while (length > 0 && IsSpace(text[length - 1]))
        --length;
    return {text, length};
}

// Compares the name as written, prefix included, so "x:lat" is not taken for "lat".
const Attribute* FindAttribute(const Attribute* attributes, int count, const char* name)
{
    for (int i = 0; i < count; ++i) {
        if (attributes[i].name.Is(name))
            return &attributes[i];
    }
    return nullptr;
}

} // namespace

int Parser::LineOf(const char* where) const
{
    // Counted from the start of the file each time, which costs nothing in a file without errors,
    // as it runs only for a message.
    int line = 1;
    for (const char* c = begin; c < where && c < end; ++c)
        line += *c == '\n' ? 1 : 0;
    return line;
}

bool Parser::Fail(const char* where, const char* format, ...)
{
    // A message longer than this is cut by vsnprintf, so even a very long name from the file
    // cannot overrun it.
    char text[Reason::kDetailCapacity];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *failure = Reason::Detailed(kNotGpx, 0, u"%d: %hs", LineOf(where), static_cast<const char*>(text));
    return false;
}

bool Parser::SkipPast(const char* terminator, const char* what)
{
    // Keeps the opening position, as the line where the construct began helps more than the end of
    // the file.
    const char* start = at;
    const std::size_t length = std::strlen(terminator);
    for (; static_cast<std::size_t>(end - at) >= length; ++at) {
        if (std::memcmp(at, terminator, length) == 0) {
            at += length;
            return true;
        }
    }
    return Fail(start, "%s is never closed", what);
}

void Parser::SkipSpace()
{
    while (at < end && IsSpace(*at))
        ++at;
}

// Leaves at behind the name, or where it was when no name starts there. The callers rely on that
// for the position in their messages.
bool Parser::ReadName(Span* name)
{
    const char* start = at;
    if (at == end || !IsNameStart(*at))
        return false;
    while (at < end && IsNameChar(*at))
        ++at;
    *name = {start, static_cast<std::size_t>(at - start)};
    return true;
}

bool Parser::CheckReferences(Span text)
{
    for (std::size_t i = 0; i < text.length; ++i) {
        if (text.at[i] != '&')
            continue;
        // Only the form is checked: "&amp;" and "&#x41;" pass, "&;" and "& " do not. Whether the
        // entity is known is left to Unescaped.
        std::size_t j = i + 1;
        if (j < text.length && text.at[j] == '#')
            ++j;
        const std::size_t first = j;
        while (j < text.length && text.at[j] != ';' && (IsNameChar(text.at[j])))
            ++j;
        if (j == first || j == text.length || text.at[j] != ';')
            return Fail(text.at + i, "an '&' that starts no character or entity reference");
        i = j;
    }
    return true;
}

Span Parser::Resolve(Span name, bool attribute) const
{
    const void* colon = std::memchr(name.at, ':', name.length);
    const Span prefix = colon == nullptr ? Span{name.at, 0}
                                         : Span{name.at, static_cast<std::size_t>(static_cast<const char*>(colon) - name.at)};
    // An attribute without a prefix is in no namespace.
    if (attribute && prefix.length == 0)
        return {name.at, 0};
    // Searched from the newest binding back, so that a prefix declared again on an inner element
    // hides the outer one.
    for (int i = bindingCount - 1; i >= 0; --i) {
        if (bindings[i].prefix.length == prefix.length && std::memcmp(bindings[i].prefix.at, prefix.at, prefix.length) == 0)
            return bindings[i].uri;
    }
    // No binding found: an empty namespace, which RoleOf takes as GPX.
    return {name.at, 0};
}

// Called before StartTag pushes the element, so a depth of 0 means the root. The parent decides as
// much as the name: a time inside metadata has the parent role Other and is not taken for a
// point's time.
Role Parser::RoleOf(Span name, Role parent) const
{
    const Span uri = Resolve(name, false);
    const Span local = LocalName(name);
    // A file that declares no namespace at all is taken as GPX; many programs write it so.
    const bool gpx = uri.length == 0 || uri.Is(kGpx10) || uri.Is(kGpx11);
    if (gpx) {
        if (parent == Role::Other && depth == 0 && local.Is("gpx"))
            return Role::Gpx;
        if (parent == Role::Gpx && local.Is("trk"))
            return Role::Trk;
        if (parent == Role::Gpx && local.Is("rte"))
            return Role::Rte;
        if (parent == Role::Rte && local.Is("rtept"))
            return Role::Rtept;
        if (parent == Role::Gpx && local.Is("wpt"))
            return Role::Wpt;
        // Only the extensions directly under gpx get this role; those inside a point are Other,
        // and so is what they hold.
        if (parent == Role::Gpx && local.Is("extensions"))
            return Role::Extensions;
        if (parent == Role::Trk && local.Is("trkseg"))
            return Role::Trkseg;
        // Some programs leave out the trkseg.
        if ((parent == Role::Trkseg || parent == Role::Trk) && local.Is("trkpt"))
            return Role::Trkpt;
        if (IsPoint(parent) && local.Is("ele"))
            return Role::Ele;
        if (IsPoint(parent) && local.Is("time"))
            return Role::Time;
    }
    if (parent == Role::Extensions && uri.Is(KORVALO_GPX_NAMESPACE) && local.Is("cameraClock"))
        return Role::CameraClock;
    return Role::Other;
}

bool Parser::OpenPoint(const Attribute* attributes, int count)
{
    // StartTag has already pushed the point, so it is on top and its parent below it. The parent
    // always exists, because the root must be gpx.
    const Element& element = stack[depth - 1];
    const Role parent = stack[depth - 2].role;
    const char* where = element.start;
    const Attribute* latitude = FindAttribute(attributes, count, "lat");
    const Attribute* longitude = FindAttribute(attributes, count, "lon");
    if (latitude == nullptr || longitude == nullptr)
        return Fail(where, "a %.*s without its %s attribute", static_cast<int>(LocalName(element.name).length),
                    LocalName(element.name).at, latitude == nullptr ? "lat" : "lon");
    // Starts from an empty point; otherwise one without an ele would keep the elevation of the
    // point before it.
    point = TrackPoint{};
    // The trkpts of a trk outside its trksegs are a segment of their own; each route is one, and
    // the waypoints are one.
    if (element.role == Role::Trkpt && parent == Role::Trk && looseSegment < 0)
        looseSegment = ++segment;
    // A trk with one trkseg and then a trkpt of its own gives segments 0 and 1. Routes are
    // numbered apart, which is harmless because the kinds of point are never mixed in one result.
    point.segment = element.role == Role::Wpt    ? 0
                    : element.role == Role::Rtept ? routeSegment
                    : parent == Role::Trk         ? looseSegment
                                                  : segment;
    pointHasTime = false;
    pointRole = element.role;
    const Span latitudeText = Trimmed(latitude->value.at, latitude->value.length);
    const Span longitudeText = Trimmed(longitude->value.at, longitude->value.length);
    // Both ends of the range are allowed. The number is checked at the start tag, so a bad one is
    // refused even in a point that has no time.
    if (!ParseDecimal(latitudeText, &point.latitude) || point.latitude < -90.0 || point.latitude > 90.0)
        return Fail(where, "lat=\"%.*s\" is no latitude", static_cast<int>(latitudeText.length), latitudeText.at);
    if (!ParseDecimal(longitudeText, &point.longitude) || point.longitude < -180.0 || point.longitude > 180.0)
        return Fail(where, "lon=\"%.*s\" is no longitude", static_cast<int>(longitudeText.length), longitudeText.at);
    return true;
}

bool Parser::ClosePoint()
{
    std::vector<TrackPoint>& points =
        pointRole == Role::Trkpt ? track->points : pointRole == Role::Rtept ? routePoints : waypoints;
    // A point without a time cannot be matched to a photo, so it is not kept. Only those of a
    // track are counted.
    if (pointHasTime)
        points.push_back(point);
    else if (pointRole == Role::Trkpt)
        ++track->pointsWithoutTime;
    return true;
}

bool Parser::ReadCameraClock(const Attribute* attributes, int count)
{
    const Attribute* median = FindAttribute(attributes, count, "medianOffset");
    double seconds = 0.0;
    // The limit of 1e9 seconds keeps the product in milliseconds well inside what UtcMillis is
    // cast from, at 1e12.
    if (median == nullptr || !ParseDecimal(Trimmed(median->value.at, median->value.length), &seconds) ||
        seconds > 1e9 || seconds < -1e9)
        return Fail(stack[depth - 1].start, "the cameraClock element has no medianOffset in seconds");
    // The half added away from zero rounds to the nearest millisecond, as the cast alone cuts
    // towards zero: 1.2346 s is 1234.6 ms and gives 1235, and -1.2346 s gives -1235.
    const UtcMillis offset = static_cast<UtcMillis>(seconds * kMillisPerSecond + (seconds < 0 ? -0.5 : 0.5));
    const Attribute* camera = FindAttribute(attributes, count, "camera");
    // Without a camera name the median stands for the whole file; if there are several such
    // elements, the last one holds.
    if (camera == nullptr) {
        track->hasMedianOffset = true;
        track->medianOffset = offset;
        return true;
    }
    CameraMedian clock{};
    static_assert(kValueCapacity <= sizeof clock.camera, "Unescaped fills kValueCapacity bytes");
    std::size_t length = 0;
    if (!Unescaped(camera->value, clock.camera, &length))
        return Fail(stack[depth - 1].start, "the cameraClock element names a camera longer than %zu bytes",
                    kCameraCapacity - 1);
    clock.median = offset;
    // How many photos the median was learned from; a file without the count says nothing of it.
    double photos = 0.0;
    // A missing, unreadable or out-of-range count leaves photos at 0 and does not refuse the file,
    // unlike a bad median.
    if (const Attribute* learned = FindAttribute(attributes, count, "photos");
        learned != nullptr && ParseDecimal(Trimmed(learned->value.at, learned->value.length), &photos) &&
        photos >= 0 && photos <= 1e15)
        clock.photos = static_cast<long long>(photos);
    track->cameraClocks.push_back(clock);
    return true;
}

// Reads the whole tag before acting on it, because an xmlns attribute at its end already applies
// to the element's own name. Then come the bindings, the role, the push on the stack and last what
// the role calls for.
bool Parser::StartTag()
{
    const char* start = at;
    ++at;
    Span name;
    if (!ReadName(&name))
        return Fail(start, "'<' starts no element");
    if (rootClosed)
        return Fail(start, "a second root element <%.*s> after </gpx>", static_cast<int>(name.length), name.at);
    if (depth == kMaxDepth)
        return Fail(start, "elements nested more than %d deep", kMaxDepth);

    Attribute attributes[kMaxAttributes];
    int count = 0;
    bool empty = false;
    for (;;) {
        // Remembered to insist on white space before an attribute: in a="1"b="2" nothing is
        // skipped before b, and the tag is refused.
        const char* beforeSpace = at;
        SkipSpace();
        if (at == end)
            return Fail(start, "the tag <%.*s> is never closed", static_cast<int>(name.length), name.at);
        if (*at == '>') {
            ++at;
            break;
        }
        if (*at == '/') {
            if (end - at < 2 || at[1] != '>')
                return Fail(at, "'/' inside the tag <%.*s>", static_cast<int>(name.length), name.at);
            at += 2;
            empty = true;
            break;
        }
        Attribute attribute;
        if (at == beforeSpace || !ReadName(&attribute.name))
            return Fail(at, "a broken attribute in the tag <%.*s>", static_cast<int>(name.length), name.at);
        SkipSpace();
        if (at == end || *at != '=')
            return Fail(at, "the attribute %.*s has no value", static_cast<int>(attribute.name.length), attribute.name.at);
        ++at;
        SkipSpace();
        if (at == end || (*at != '"' && *at != '\''))
            return Fail(at, "the value of %.*s is not quoted", static_cast<int>(attribute.name.length), attribute.name.at);
        // The value ends at the same kind of quote it began with, so the other kind may stand
        // inside it.
        const char quote = *at++;
        const char* valueStart = at;
        while (at < end && *at != quote) {
            if (*at == '<')
                return Fail(at, "'<' inside the value of %.*s", static_cast<int>(attribute.name.length), attribute.name.at);
            ++at;
        }
        if (at == end)
            return Fail(valueStart, "the value of %.*s is never closed", static_cast<int>(attribute.name.length),
                        attribute.name.at);
        attribute.value = {valueStart, static_cast<std::size_t>(at - valueStart)};
        ++at;
        if (!CheckReferences(attribute.value))
            return false;
        // Compared by the name as written. The limit on attributes keeps this pairwise search
        // short.
        for (int i = 0; i < count; ++i) {
            if (attributes[i].name.length == attribute.name.length &&
                std::memcmp(attributes[i].name.at, attribute.name.at, attribute.name.length) == 0)
                return Fail(attribute.name.at, "the attribute %.*s appears twice", static_cast<int>(attribute.name.length),
                            attribute.name.at);
        }
        if (count == kMaxAttributes)
            return Fail(start, "more than %d attributes in one tag", kMaxAttributes);
        attributes[count++] = attribute;
    }

    // Noted before this element adds its own declarations; going back to this count when it closes
    // ends their scope.
    const int bindingsBefore = bindingCount;
    for (int i = 0; i < count; ++i) {
        const Span& attributeName = attributes[i].name;
        const bool isDefault = attributeName.Is("xmlns");
        if (!isDefault && (attributeName.length < 6 || std::memcmp(attributeName.at, "xmlns:", 6) != 0))
            continue;
        if (bindingCount == kMaxBindings)
            return Fail(start, "more than %d namespace declarations in force", kMaxBindings);
        // "xmlns:k" binds the prefix "k", what follows the first six characters. A plain xmlns
        // gets an empty prefix, which Resolve also looks up for names without a colon.
        const Span prefix = isDefault ? Span{attributeName.at, 0} : Span{attributeName.at + 6, attributeName.length - 6};
        bindings[bindingCount++] = {prefix, attributes[i].value};
    }
    const Role parent = depth == 0 ? Role::Other : stack[depth - 1].role;
    const Role role = RoleOf(name, parent);
    if (depth == 0) {
        if (role != Role::Gpx)
            return Fail(start, "the root element is <%.*s>, not a GPX <gpx>", static_cast<int>(name.length), name.at);
        // From here on Doctype refuses a DOCTYPE, and Run no longer reports the file as empty.
        rootSeen = true;
    }
    stack[depth++] = {name, start, bindingsBefore, role};
    // Without this the text of one ele or time would be joined to that of the one before.
    valueLength = 0;
    valueTooLong = false;
    if (role == Role::Trkseg)
        ++segment;
    else if (role == Role::Trk)
        looseSegment = -1;
    else if (role == Role::Rte)
        ++routeSegment;
    // Has to come after the push and the segment counting, as OpenPoint reads both the stack and
    // the segment numbers.
    if (IsPoint(role) && !OpenPoint(attributes, count))
        return false;
    if (role == Role::CameraClock && !ReadCameraClock(attributes, count))
        return false;
    // A tag like <trkpt/> gets no end tag, so what EndTag would do is done here. An empty time or
    // ele sets nothing, and a point closed here has no time and is not kept.
    if (empty) {
        const Element element = stack[--depth];
        bindingCount = element.bindings;
        if (IsPoint(element.role))
            return ClosePoint();
        if (element.role == Role::Gpx)
            rootClosed = true;
    }
    return true;
}

bool Parser::EndTag()
{
    const char* start = at;
    at += 2;
    Span name;
    if (!ReadName(&name))
        return Fail(start, "'</' starts no end tag");
    SkipSpace();
    if (at == end || *at != '>')
        return Fail(start, "the end tag </%.*s> is not closed by '>'", static_cast<int>(name.length), name.at);
    ++at;
    if (depth == 0)
        return Fail(start, "</%.*s> closes no element", static_cast<int>(name.length), name.at);
    const Element element = stack[depth - 1];
    // XML wants the end tag to repeat the name exactly, prefix included, so the raw bytes are
    // compared.
    if (element.name.length != name.length || std::memcmp(element.name.at, name.at, name.length) != 0) {
        return Fail(start, "</%.*s> where </%.*s> (opened on line %d) should close", static_cast<int>(name.length), name.at,
                    static_cast<int>(element.name.length), element.name.at, LineOf(element.start));
    }
    --depth;
    // Drops the namespace bindings the closed element had declared.
    bindingCount = element.bindings;
    const Span text = Trimmed(value, valueLength);
    switch (element.role) {
    case Role::Time: {
        char time[kValueCapacity];
        std::size_t length = 0;
        // A value that did not fit is refused and not read from its first part, which could be a
        // valid but different time.
        if (valueTooLong || !Unescaped(text, time, &length) || !ParseIsoTime(time, length, &point.time))
            return Fail(element.start, "<time>%.*s</time> is not a date and time", static_cast<int>(text.length), text.at);
        pointHasTime = true;
        break;
    }
    case Role::Ele:
        // <ele></ele> says as little as no ele at all.
        if (text.length == 0)
            break;
        if (valueTooLong || !ParseDecimal(text, &point.elevation))
            return Fail(element.start, "<ele>%.*s</ele> is not a number of metres", static_cast<int>(text.length), text.at);
        point.hasElevation = true;
        break;
    case Role::Trkpt:
    case Role::Rtept:
    case Role::Wpt:
        return ClosePoint();
    case Role::Gpx:
        rootClosed = true;
        break;
    default:
        break;
    }
    return true;
}

bool Parser::Text()
{
    const char* start = at;
    while (at < end && *at != '<')
        ++at;
    const Span text{start, static_cast<std::size_t>(at - start)};
    // Outside the root only white space may stand, such as the line end after </gpx>.
    if (depth == 0) {
        const Span content = Trimmed(text.at, text.length);
        if (content.length != 0)
            return Fail(content.at, "text outside the <gpx> element");
        return true;
    }
    if (!CheckReferences(text))
        return false;
    // The text of other elements, such as names and descriptions, is checked but not kept, so its
    // length does not matter.
    const Role role = stack[depth - 1].role;
    if (role == Role::Time || role == Role::Ele) {
        // Compared with the room left, not by a sum. valueLength never passes the size of value,
        // so the subtraction cannot wrap.
        if (text.length > sizeof value - valueLength)
            valueTooLong = true;
        else
            std::memcpy(value + valueLength, text.at, text.length), valueLength += text.length;
    }
    return true;
}

// Skips the declaration without reading it, so entities declared there stay unknown to Unescaped.
bool Parser::Doctype()
{
    const char* start = at;
    if (rootSeen)
        return Fail(start, "a DOCTYPE inside the document");
    // A '>' ends the DOCTYPE only outside quotes and brackets: in [<!ENTITY a "b">]> the first one
    // belongs to the inner declaration and the last one closes.
    int brackets = 0;
    char quote = 0;
    for (; at < end; ++at) {
        if (quote != 0) {
            quote = *at == quote ? 0 : quote;
        } else if (*at == '"' || *at == '\'') {
            quote = *at;
        } else if (*at == '[') {
            ++brackets;
        } else if (*at == ']') {
            --brackets;
        } else if (*at == '>' && brackets <= 0) {
            ++at;
            return true;
        }
    }
    return Fail(start, "the DOCTYPE is never closed");
}

// The order of the tests matters: StartTag comes last and gets whatever no other test took, so an
// unknown "<!" form fails there as starting no element.
bool Parser::Run()
{
    // Looked for first, as UTF-16 text would otherwise end in a puzzling message about its first
    // bytes.
    if (end - at >= 2 && ((at[0] == '\xFF' && at[1] == '\xFE') || (at[0] == '\xFE' && at[1] == '\xFF')))
        return Fail(at, "the file is UTF-16; GPX is read as UTF-8");
    if (StartsWith("\xEF\xBB\xBF"))
        at += 3;
    while (at < end) {
        if (*at != '<') {
            if (!Text())
                return false;
        } else if (StartsWith("<?")) {
            if (!SkipPast("?>", "a processing instruction"))
                return false;
        } else if (StartsWith("<!--")) {
            if (!SkipPast("-->", "a comment"))
                return false;
        } else if (StartsWith("<![CDATA[")) {
            // Also guards the stack access below, which needs an open element.
            if (depth == 0)
                return Fail(at, "CDATA outside the <gpx> element");
            const char* content = at + 9;
            if (!SkipPast("]]>", "a CDATA section"))
                return false;
            const Role role = stack[depth - 1].role;
            // The content lies between the nine characters of the opening and the three of "]]>",
            // which SkipPast has already passed.
            const std::size_t length = static_cast<std::size_t>(at - 3 - content);
            if (role == Role::Time || role == Role::Ele) {
                if (length > sizeof value - valueLength)
                    valueTooLong = true;
                else
                    std::memcpy(value + valueLength, content, length), valueLength += length;
            }
        } else if (StartsWith("<!DOCTYPE")) {
            if (!Doctype())
                return false;
        } else if (StartsWith("</")) {
            if (!EndTag())
                return false;
        } else if (!StartTag()) {
            return false;
        }
    }
    if (depth > 0) {
        const Element& open = stack[depth - 1];
        return Fail(end, "the file ends inside <%.*s>", static_cast<int>(open.name.length), open.name.at);
    }
    if (!rootSeen)
        return Fail(end, "no <gpx> element: the file is empty or not GPX");
    // Timed track points win, then route points, then waypoints; source tells the caller which it
    // got. When none has a time, points stays empty and the file still counts as valid.
    if (track->points.empty() && !routePoints.empty()) {
        track->points = std::move(routePoints);
        track->source = GpxPoints::Route;
    } else if (track->points.empty() && !waypoints.empty()) {
        track->points = std::move(waypoints);
        track->source = GpxPoints::Waypoints;
    }
    return true;
}

// The category Fail gives each parse error. TagFromTrack compares against it to print the error
// with its line.
const WCHAR kNotGpx[] = u"not a valid GPX file";

// Clears the track first, so nothing from an earlier file remains. After a failure it may hold the
// points read up to that place, so the caller must look at the result before using it.
Reason ParseGpx(const char* bytes, std::size_t length, GpxTrack* track)
{
    *track = GpxTrack{};
    Reason failure;
    Parser parser(bytes, length, track, &failure);
    // Run stops at the first Fail, which has said why.
    parser.Run();
    return failure;
}

Reason ReadGpx(const char* path, GpxTrack* track)
{
    // Without O_NONBLOCK a FIFO with no writer would hold the open for ever.
    const int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return Reason(u"cannot be read", errno);
    struct stat info;
    if (fstat(file, &info) != 0) {
        // Saved before close, which may set errno itself.
        const int code = errno;
        close(file);
        return Reason(u"cannot be read", code);
    }
    // Asked of the open file and not of the path, so the answer is about the very file that is
    // read below.
    if (!S_ISREG(info.st_mode)) {
        close(file);
        return Reason(u"not a regular file");
    }
    // Read, not mapped: a file cut shorter meanwhile is an error, not a signal.
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t length = 0;
    for (;;) {
        // Also grows when the file has been read to exactly its stated size: a read into no room
        // would return 0 and look like the end, hiding bytes added meanwhile.
        if (length == bytes.size())
            bytes.resize(bytes.size() + kReadChunk);
        const ssize_t got = read(file, bytes.data() + length, bytes.size() - length);
        // A signal interrupted the read before it got anything, so it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            close(file);
            return Reason(u"cannot be read", code);
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    close(file);
    // More bytes than stated are accepted, as the file may be growing while a track is recorded;
    // fewer mean that part of it has gone.
    if (length < static_cast<std::size_t>(info.st_size))
        return Reason::Detailed(u"cannot be read", 0, u"the file shrank from %lld to %lld bytes while it was read",
                                static_cast<long long>(info.st_size), static_cast<long long>(length));
    // The buffer outlives the parser, whose spans point into it. What the track keeps are copies.
    return ParseGpx(bytes.data(), length, track);
}
