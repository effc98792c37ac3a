// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/gpx_writer.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "track/gpx_text.h"

namespace {

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<gpx version=\"1.1\" creator=\"Korvalo\" xmlns=\"http://www.topografix.com/GPX/1/1\""
                     " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                     " xmlns:korvalo=\"" KORVALO_GPX_NAMESPACE "\""
                     " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
// Goes in front of a point, inside the segment that is still open at that place; the tail written
// after the point closes the new one.
const char kSegmentBreak[] = "</trkseg>\n<trkseg>\n";
const char kLeftOutReason[] = "no room on the track point";
// The closing tags, a learned clock for each camera and the count of photos left out.
constexpr std::size_t kTailCapacity = 512 + CameraClocks::kCameras * (kEscapedGrowth * kCameraCapacity + 96) + sizeof kLeftOutReason + 96;
// One photo's record: its name and camera, escaped, and the markup around them.
constexpr std::size_t kRecordCapacity = kEscapedGrowth * (sizeof PhotoOffset::fileName + kCameraCapacity) + 256;
static_assert(kRecordCapacity + 512 < GpxWriter::kPointCapacity, "a point has room for at least one record");
// Sizes both the text of one write and the copy Put keeps of the bytes it replaces: a full last
// point plus a full tail.
constexpr std::size_t kWriteCapacity = GpxWriter::kPointCapacity + kTailCapacity + 64;

// Syncing a file does not by itself make its name in the folder durable, so a newly created file
// needs this as well.
bool SyncFolder(const char* folder)
{
    const int handle = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool synced = fsync(handle) == 0;
    close(handle);
    return synced;
}

// Carries on after a short write and retries an interrupted one. A write of zero bytes sets errno
// to EIO, so callers find a reason there after every failure.
bool WriteAll(int file, long long at, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = pwrite(file, bytes, length, at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
        at += written;
    }
    return true;
}

// Leaves the trkpt element open: AddPoint adds the closing tag itself, and AddPhoto can continue
// the stored text with extensions.
void AddPointText(GpxText* text, const TrackPoint& point)
{
    char time[kIsoTimeCapacity];
    FormatIsoTime(point.time, time);
    // GPX keeps longitudes below 180: the antimeridian is written as -180.
    const double longitude = point.longitude >= 180.0 ? point.longitude - 360.0 : point.longitude;
    text->Format("<trkpt lat=\"%.7f\" lon=\"%.7f\">", point.latitude, longitude);
    if (point.hasElevation) {
        text->Add("<ele>");
        text->AddDecimal(point.elevation, 3);
        text->Add("</ele>");
    }
    text->Format("<time>%s</time>", time);
}

} // namespace

// The code arrives by value, so closing the file cannot change it. With file back at -1, AddPoint
// and AddPhoto return false until the next Open.
bool GpxWriter::Fail(int code)
{
    error = code;
    Close();
    return false;
}

bool GpxWriter::Open(const char* folder, UtcMillis start)
{
    Close();
    error = 0;
    path[0] = 0;
    hasPoint = segmentBroken = false;
    photosOnLastPoint = 0;
    photosLeftOut = 0;
    lastPointLength = 0;
    learnedCount = 0;
    char name[kIsoTimeCapacity];
    FormatCompactTime(start, name);
    // O_EXCL makes an existing file count as taken instead of being overwritten. The names tried
    // are name.gpx, then name-2.gpx up to name-100.gpx; any error other than EEXIST ends the
    // search at once.
    for (int attempt = 1; attempt <= 100 && file < 0; ++attempt) {
        const int length = attempt == 1 ? std::snprintf(path, sizeof path, "%s/%s.gpx", folder, name)
                                         : std::snprintf(path, sizeof path, "%s/%s-%d.gpx", folder, name, attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
            return Fail(ENAMETOOLONG);
        file = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST)
            return Fail(errno);
    }
    if (file < 0)
        return Fail(EEXIST);

    char time[kIsoTimeCapacity];
    FormatIsoTime(start, time);
    char bytes[sizeof kHead + kTailCapacity + 128];
    GpxText text(bytes, sizeof bytes);
    text.Add(kHead);
    text.Format("<metadata><time>%s</time></metadata>\n<trk>\n<trkseg>\n", time);
    const long long head = static_cast<long long>(text.Length());
    char tail[kTailCapacity];
    // The tail follows the head in the same write, so the file is a complete document before its
    // first point.
    const std::size_t tailLength = BuildTail(tail, sizeof tail);
    text.AddRaw(tail, tailLength);
    if (!WriteAll(file, 0, text.Data(), text.Length()) || fdatasync(file) != 0 || !SyncFolder(folder)) {
        // Saved first because unlink may change errno; the half-made file is then removed.
        const int code = errno;
        unlink(path);
        return Fail(code);
    }
    tailAt = head;
    fileEnd = static_cast<long long>(text.Length());
    return true;
}

// Reads learned, learnedCount and photosLeftOut as they are now, so a caller has to update them
// before it builds the tail. The extensions element appears only when there is something to put in
// it; a median of 1500 ms is written as 1.5.
std::size_t GpxWriter::BuildTail(char* bytes, std::size_t capacity) const
{
    GpxText text(bytes, capacity);
    text.Add("</trkseg>\n</trk>\n");
    if (learnedCount > 0 || photosLeftOut > 0) {
        text.Add("<extensions>");
        for (int i = 0; i < learnedCount; ++i) {
            text.Add("<korvalo:cameraClock camera=\"");
            text.AddEscaped(learned[i].camera);
            text.Format("\" photos=\"%lld\" medianOffset=\"", learned[i].photos);
            text.AddDecimal(static_cast<double>(learned[i].median) / kMillisPerSecond, 3);
            text.Add("\"/>");
        }
        if (photosLeftOut > 0)
            text.Format("<korvalo:photosNotRecorded count=\"%lld\" reason=\"%s\"/>", photosLeftOut, kLeftOutReason);
        text.Add("</extensions>\n");
    }
    text.Add("</gpx>\n");
    return text.Length();
}

// Replaces the file from at onwards; bytes must reach at least to fileEnd, or old text would
// remain after the new. The old bytes are read before anything is written, and tailAt and fileEnd
// move only once the new ones are synced.
bool GpxWriter::Put(long long at, const char* bytes, std::size_t length, long long newTail)
{
    // What the write covers of the file as it is, to put back when the write fails half-way.
    char previous[kWriteCapacity];
    const std::size_t covered = static_cast<std::size_t>(fileEnd - at) < sizeof previous
                                    ? static_cast<std::size_t>(fileEnd - at)
                                    : sizeof previous;
    if (pread(file, previous, covered, at) != static_cast<ssize_t>(covered))
        return Fail(errno != 0 ? errno : EIO);
    if (!WriteAll(file, at, bytes, length) || fdatasync(file) != 0) {
        const int code = errno;
        // The file is cut back to its old length only if the old bytes went back in; either way
        // the writer is closed.
        if (WriteAll(file, at, previous, covered))
            (void)!ftruncate(file, fileEnd);
        fdatasync(file);
        return Fail(code);
    }
    tailAt = newTail;
    if (at + static_cast<long long>(length) > fileEnd)
        fileEnd = at + static_cast<long long>(length);
    return true;
}

// Writes the point over the old tail and a fresh tail behind it, in one Put, so the document is
// closed again after each point.
bool GpxWriter::AddPoint(const TrackPoint& point)
{
    if (file < 0)
        return false;
    char bytes[kWriteCapacity];
    GpxText text(bytes, sizeof bytes);
    // A break before the first point is ignored, as it would only leave an empty segment.
    if (hasPoint && segmentBroken)
        text.Add(kSegmentBreak);
    // Measured after the segment break, so that a later rewrite of this point by AddPhoto leaves
    // the break in place.
    const std::size_t pointStart = text.Length();
    AddPointText(&text, point);
    const std::size_t pointLength = text.Length() - pointStart;
    text.Add("</trkpt>\n");
    const long long newTail = tailAt + static_cast<long long>(text.Length());
    char tail[kTailCapacity];
    text.AddRaw(tail, BuildTail(tail, sizeof tail));
    // The file is not shortened here, so spaces after the closing gpx tag cover what is left of
    // the old text. With tailAt 600 and fileEnd 700 the text must fill 100 bytes. newTail lies
    // before tail and padding, so the next point overwrites both.
    text.PadTo(static_cast<std::size_t>(fileEnd - tailAt));
    if (text.Overflowed())
        return Fail(ENOBUFS);
    // Worked out before Put, which moves tailAt.
    const long long pointAt = tailAt + static_cast<long long>(pointStart);
    if (!Put(tailAt, text.Data(), text.Length(), newTail))
        return false;
    // The copy for AddPhoto stops before the closing trkpt tag and is taken only after the write
    // succeeded, so it matches the file.
    std::memcpy(lastPoint, text.Data() + pointStart, pointLength);
    lastPointLength = pointLength;
    lastPointAt = pointAt;
    photosOnLastPoint = 0;
    hasPoint = true;
    segmentBroken = false;
    return true;
}

// Adds the photo to the last point by rewriting that point with one more record, followed by a new
// tail. Without a point, or without room on it, only the tail is rewritten, with the photo counted
// as left out. The learned clocks are replaced in both cases.
bool GpxWriter::AddPhoto(const PhotoOffset& photo, const CameraMedian* clocks, int count)
{
    if (file < 0)
        return false;
    char record[kRecordCapacity];
    GpxText recordText(record, sizeof record);
    // Only the first record opens the element; the tag then stays in lastPoint, and the closing
    // tags are added afresh at each write.
    if (photosOnLastPoint == 0)
        recordText.Add("<extensions>");
    char taken[kIsoTimeCapacity];
    FormatIsoTime(photo.cameraTime, taken);
    taken[19] = 0; // the camera's own reading carries no zone
    recordText.Add("<korvalo:photo name=\"");
    recordText.AddEscaped(photo.fileName);
    recordText.Add("\" camera=\"");
    recordText.AddEscaped(photo.camera);
    recordText.Format("\" taken=\"%s\"", taken);
    if (photo.hasZone) {
        // The sign is taken from the seconds, as whole hours would lose it: -1800 gives 30 minutes
        // and "-00:30", -12600 gives "-03:30".
        const int minutes = (photo.zoneSeconds < 0 ? -photo.zoneSeconds : photo.zoneSeconds) / 60;
        recordText.Format(" zone=\"%c%02d:%02d\"", photo.zoneSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    recordText.Add(" offset=\"");
    recordText.AddDecimal(static_cast<double>(photo.offset) / kMillisPerSecond, 3);
    recordText.Add("\"/>");

    // BuildTail reads the members, so the new clocks go in before the write and the old ones are
    // kept to be restored if it fails.
    CameraMedian old[CameraClocks::kCameras];
    std::copy_n(learned, learnedCount, old);
    const int oldCount = learnedCount;
    learnedCount = count < CameraClocks::kCameras ? count : CameraClocks::kCameras;
    std::copy_n(clocks, learnedCount, learned);
    char bytes[kWriteCapacity];
    GpxText text(bytes, sizeof bytes);
    constexpr std::size_t kClosing = sizeof "</extensions></trkpt>\n";
    const bool onPoint = hasPoint && !recordText.Overflowed() &&
                         lastPointLength + recordText.Length() + kClosing <= sizeof lastPoint;
    // Counted before BuildTail runs, so the tail written now already includes this photo.
    if (!onPoint)
        ++photosLeftOut;
    long long at = tailAt;
    if (onPoint) {
        at = lastPointAt;
        text.AddRaw(lastPoint, lastPointLength);
        text.AddRaw(recordText.Data(), recordText.Length());
        text.Add("</extensions></trkpt>\n");
    }
    const long long newTail = at + static_cast<long long>(text.Length());
    char tail[kTailCapacity];
    text.AddRaw(tail, BuildTail(tail, sizeof tail));
    text.PadTo(static_cast<std::size_t>(fileEnd - at));
    if (text.Overflowed() || !Put(at, text.Data(), text.Length(), newTail)) {
        std::copy_n(old, oldCount, learned);
        learnedCount = oldCount;
        photosLeftOut -= onPoint ? 0 : 1;
        // After a failed Put the file is already closed and error holds its code; a file still
        // open here means the text overflowed.
        return file >= 0 ? Fail(ENOBUFS) : false;
    }
    if (onPoint) {
        // Appended without closing tags, so the next photo can follow directly.
        std::memcpy(lastPoint + lastPointLength, recordText.Data(), recordText.Length());
        lastPointLength += recordText.Length();
        ++photosOnLastPoint;
    }
    return true;
}

// There is nothing left to finish, since each successful write ends with a full tail. Calling it
// again is harmless, and path and error keep their values.
void GpxWriter::Close()
{
    if (file >= 0)
        close(file);
    file = -1;
}
