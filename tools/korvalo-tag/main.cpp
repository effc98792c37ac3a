// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-tag: geotags photos from the command line, with the fix given as a GGA sentence or taken
// from a GPX track by each photo's time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/extensions.h"
#include "report/log.h"
#include "geotag/exif_gps_writer.h"
#include "geotag/photo_name.h"
#include "gps/fix_updater.h"
#include "gps/nmea/sentence_table.h"
#include "settings/app_config.h"
#include "tools/korvalo-tag/korvalo_tag.h"
#include "track/track_tagging.h"

namespace {

// The longest line the serial reader hands the parser, without its terminator.
constexpr std::size_t kLongestSentence = 127;

void Usage(std::FILE* out)
{
    std::fputs("usage: korvalo-tag [--verbose] [--force] [--sidecar NAME] --gga SENTENCE [--rmc SENTENCE]\n"
               "                   SOURCE DESTINATION\n"
               "       korvalo-tag [--verbose] [--force] [--sidecar NAME] --gga SENTENCE [--rmc SENTENCE]\n"
               "                   SOURCE... FOLDER\n"
               "       korvalo-tag [--verbose] [--force] [--sidecar NAME] --track TRACK.gpx [--offset SECONDS]\n"
               "                   [--max-gap SECONDS] [--max-interval SECONDS] SOURCE... DESTINATION\n"
               "Writes a copy of each SOURCE photo with the position of SENTENCE, a checksummed\n"
               "GGA sentence of any talker ($GPGGA, $GNGGA, ...) with a fix, in its Exif GPS IFD,\n"
               "with the satellites, the DOP, 2D or 3D and the time of day it gives. An RMC sentence\n"
               "of the same time given with --rmc adds the date, the speed and the course.\n"
               "The source is only read. A FOLDER destination takes each source's file name. A\n"
               "destination file that exists is kept unless --force is given. Each photo that is\n"
               "not written gets a line on standard error that says why; --verbose also prints a\n"
               "line for each photo written and the writer's log.\n"
               "A RAW or HEIF photo (.CR2, .CR3, .NEF, .ARW, .DNG, .HEIC, ...) is copied unchanged, with\n"
               "an XMP sidecar beside the copy that holds the position: IMG_0001.CR2.xmp, or with\n"
               "--sidecar without-extension IMG_0001.xmp. A sidecar beside the source is carried over.\n"
               "With --track, each photo's position comes from the GPX track at the moment its\n"
               "DateTimeOriginal plus an offset gives: the --offset given (for instance -3600 or +97.5),\n"
               "else the track's median camera offset, else the photo's OffsetTimeOriginal, else the\n"
               "local time zone. Between two points of a segment at most --max-interval seconds apart\n"
               "(default 1800) the position is interpolated, the altitude only where both points have\n"
               "one; elsewhere the nearest point within --max-gap seconds (default 60) is taken; any\n"
               "other photo is refused. Of points with the same time the last in the file counts.\n"
               "Exit status: 0 when every photo was written, 1 when a photo or the sentence was\n"
               "refused, 2 for a usage error.\n",
               out);
}

bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Parses the sentence as the reader thread would, with the same log lines. A checksummed sentence of
// type Wanted with a fix gives fix what the reader's fix gets from it: a GGA its position, each its
// details; said is its time of day (-1 without one).
template <typename Wanted>
bool TakeSentence(const char* sentence, const char* typeName, GpsFix* fix, UtcMillis* said)
{
    char line[kLongestSentence + 1];
    std::size_t length = std::strlen(sentence);
    while (length > 0 && (sentence[length - 1] == '\r' || sentence[length - 1] == '\n'))
        --length;
    if (length > kLongestSentence) {
        std::fprintf(stderr, "korvalo-tag: the sentence is longer than %zu characters\n", kLongestSentence);
        return false;
    }
    std::memcpy(line, sentence, length);
    line[length] = 0;

    nmea::Sentence parsed;
    nmea::Record record;
    const nmea::Verdict verdict = nmea::ParseSentence(line, &parsed, &record);
    LogVerdict(verdict, parsed, record);
    const auto* wanted = std::get_if<Wanted>(&record);
    if (wanted == nullptr || verdict != nmea::Verdict::Fix) {
        std::fprintf(stderr, "korvalo-tag: not a checksummed %s sentence with a fix (%s): %s\n", typeName,
                     wanted == nullptr && verdict == nmea::Verdict::Fix ? "another sentence type" : nmea::VerdictText(verdict),
                     line);
        return false;
    }
    // An RMC's position is the GGA's without the altitude.
    if constexpr (std::is_same_v<Wanted, nmea::GgaRecord>)
        StorePosition(wanted->position, fix);
    TakeDetails(record, verdict, &fix->details);
    *said = wanted->timeOfDay;
    return true;
}

// The fix of the GGA sentence, with the date, speed and course of an RMC sentence of the same
// moment when one is given.
bool FixFromSentences(const char* gga, const char* rmc, GpsFix* fix)
{
    UtcMillis ggaTime = -1;
    if (!TakeSentence<nmea::GgaRecord>(gga, "GGA", fix, &ggaTime))
        return false;
    if (rmc == nullptr)
        return true;
    UtcMillis rmcTime = -1;
    if (!TakeSentence<nmea::RmcRecord>(rmc, "RMC", fix, &rmcTime))
        return false;
    // A receiver's RMC of another second says where it was then, and maybe on another day.
    if (rmcTime != ggaTime || ggaTime < 0) {
        std::fprintf(stderr, "korvalo-tag: the RMC sentence is not of the GGA sentence's time\n");
        return false;
    }
    return true;
}

} // namespace

void Refused(const char* target, const char* reason)
{
    std::fprintf(stderr, "fail to write gps info to %s: %s\n", target, reason);
}

namespace {

void RefusedFor(const char* target, const Reason& reason)
{
    WCHAR text[2 * Reason::kDetailCapacity];
    reason.Describe(text, sizeof text / sizeof text[0]);
    char narrow[4 * sizeof text / sizeof text[0]];
    if (!platform::WideToUtf8(text, narrow, sizeof narrow))
        narrow[0] = 0;
    Refused(target, narrow);
}

} // namespace

int Batch::Add(const char* source, const char* destination, bool intoFolder, bool force, const GpsFix& fix,
               UtcMillis fixTime)
{
    char target[platform::kBytePathCapacity];
    const char* slash = std::strrchr(source, '/');
    const char* name = slash ? slash + 1 : source;
    const std::size_t destinationLength = std::strlen(destination);
    const char* separator = destinationLength > 0 && destination[destinationLength - 1] == '/' ? "" : "/";
    const int length = intoFolder ? std::snprintf(target, sizeof target, "%s%s%s", destination, separator, name)
                                  : std::snprintf(target, sizeof target, "%s", destination);
    if (length >= static_cast<int>(sizeof target)) {
        Refused(source, "destination path too long");
        return result = kRefused;
    }
    WCHAR wideSource[platform::kBytePathCapacity];
    WCHAR wideTarget[platform::kBytePathCapacity];
    if (!platform::PathToWide(source, wideSource, std::size(wideSource)) ||
        !platform::PathToWide(target, wideTarget, std::size(wideTarget))) {
        Refused(target, "path too long");
        return result = kRefused;
    }
    const bool raw = PhotoKindOf(wideSource) == PhotoKind::Raw;
    WCHAR wideSidecar[platform::kBytePathCapacity];
    char sidecar[4 * platform::kBytePathCapacity];
    if (raw && (!SidecarPathOf(wideTarget, sidecarName, wideSidecar, std::size(wideSidecar)) ||
                !platform::WideToPath(wideSidecar, sidecar, sizeof sidecar))) {
        Refused(target, "destination path too long");
        return result = kRefused;
    }
    for (const char* file : {static_cast<const char*>(target), raw ? static_cast<const char*>(sidecar) : nullptr}) {
        struct stat existing;
        // A copy of this batch takes the name only when the batch ends: it counts as there already.
        const bool taken = file != nullptr && std::find(named.begin(), named.end(), file) != named.end();
        if (file != nullptr && !force && (taken || lstat(file, &existing) == 0)) {
            Refused(file, "destination exists (--force replaces it)");
            return result = kRefused;
        }
    }
    StagedRaw copy;
    const Reason failure = raw ? StageRawCopy(wideSource, wideTarget, fix, fixTime, sidecarName, &copy)
                               : StageCopy(wideSource, wideTarget, fix, &copy.copy);
    if (failure.Failed()) {
        RefusedFor(target, failure);
        return result = kRefused;
    }
    // With a second photo the disk starts on the copy before, while this one is read: the flush at
    // the end of the batch then mostly waits for writes under way. One photo alone is flushed at once.
    if (!staged.empty())
        sync_file_range(staged.back().copy.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    staged.push_back(std::move(copy));
    named.emplace_back(target);
    if (raw)
        named.emplace_back(sidecar);
    if (staged.size() == kMostStaged)
        return Finish() == kWritten ? kWritten : kRefused;
    return kWritten;
}

int Batch::Finish()
{
    // One pass of fdatasync once every copy is written: the disk has been at the copies since each
    // was staged, so the pass mostly waits for writes under way, and each flush tells whether its
    // own copy got there. (syncfs would also wait for whatever else the file system holds.)
    std::size_t name = 0;
    for (StagedRaw& copy : staged) {
        const bool raw = copy.sidecar.fd >= 0;
        const std::string& target = named[name];
        const char* sidecar = raw ? named[name + 1].c_str() : nullptr;
        name += raw ? 2 : 1;
        if (const Reason failure = raw ? CommitRawCopy(&copy) : CommitCopy(&copy.copy); failure.Failed()) {
            RefusedFor(target.c_str(), failure);
            result = kRefused;
        } else if (diagnostic::LogEnabled() && raw) {
            const char* slash = std::strrchr(sidecar, '/');
            std::printf("gps info written to %s (sidecar %s)\n", target.c_str(), slash ? slash + 1 : sidecar);
        } else if (diagnostic::LogEnabled()) {
            std::printf("gps info written to %s\n", target.c_str());
        }
    }
    staged.clear();
    named.clear();
    return result;
}

int main(int argc, char** argv)
{
    const char* sentence = nullptr;
    const char* rmc = nullptr;
    TrackOptions track{nullptr, false, 0, MatchLimits{}, false};
    bool hasMaxGap = false;
    bool hasMaxInterval = false;
    SidecarName sidecarName = SidecarName::WithExtension;
    // The paths are gathered at the front of argv, behind the program name: never ahead of the reading.
    char** paths = argv + 1;
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return kWritten;
        }
        if (std::strcmp(argv[i], "--verbose") == 0) {
            // The writer's and the parser's log lines on standard error.
            diagnostic::SetLogEnabled(true);
        } else if (std::strcmp(argv[i], "--force") == 0) {
            track.force = true;
        } else if (std::strcmp(argv[i], "--sidecar") == 0 && hasValue) {
            const char* name = argv[++i];
            if (std::strcmp(name, "with-extension") != 0 && std::strcmp(name, "without-extension") != 0) {
                std::fprintf(stderr, "korvalo-tag: --sidecar takes with-extension or without-extension: %s\n", name);
                return kUsage;
            }
            sidecarName = std::strcmp(name, "with-extension") == 0 ? SidecarName::WithExtension
                                                                   : SidecarName::WithoutExtension;
        } else if (std::strcmp(argv[i], "--gga") == 0 && hasValue && sentence == nullptr) {
            sentence = argv[++i];
        } else if (std::strcmp(argv[i], "--rmc") == 0 && hasValue && rmc == nullptr) {
            rmc = argv[++i];
        } else if (std::strcmp(argv[i], "--track") == 0 && hasValue && track.path == nullptr) {
            track.path = argv[++i];
        } else if (std::strcmp(argv[i], "--offset") == 0 && hasValue && !track.hasOffset) {
            track.hasOffset = true;
            if (!ParseSeconds(argv[++i], true, &track.offset)) {
                std::fprintf(stderr, "korvalo-tag: --offset takes seconds, such as -3600 or +97.5: %s\n", argv[i]);
                return kUsage;
            }
        } else if (std::strcmp(argv[i], "--max-gap") == 0 && hasValue && !hasMaxGap) {
            hasMaxGap = true;
            if (!ParseSeconds(argv[++i], false, &track.limits.maxGap)) {
                std::fprintf(stderr, "korvalo-tag: --max-gap takes seconds, 0 or more: %s\n", argv[i]);
                return kUsage;
            }
        } else if (std::strcmp(argv[i], "--max-interval") == 0 && hasValue && !hasMaxInterval) {
            hasMaxInterval = true;
            if (!ParseSeconds(argv[++i], false, &track.limits.maxInterval)) {
                std::fprintf(stderr, "korvalo-tag: --max-interval takes seconds, 0 or more: %s\n", argv[i]);
                return kUsage;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            Usage(stderr);
            return kUsage;
        } else {
            paths[pathCount++] = argv[i];
        }
    }
    const bool trackOnly = track.hasOffset || hasMaxGap || hasMaxInterval;
    if ((sentence == nullptr) == (track.path == nullptr) || (sentence != nullptr && trackOnly) ||
        (rmc != nullptr && sentence == nullptr) || pathCount < 2) {
        Usage(stderr);
        return kUsage;
    }
    const char* destination = paths[pathCount - 1];
    const bool intoFolder = IsFolder(destination);
    if (pathCount > 2 && !intoFolder) {
        std::fprintf(stderr, "korvalo-tag: with several photos the destination must be a folder\n");
        return kUsage;
    }
    Batch batch(sidecarName);
    if (track.path != nullptr) {
        const int tracked = TagFromTrack(track, paths, pathCount - 1, destination, intoFolder, &batch);
        return batch.Finish() == kWritten ? tracked : kRefused;
    }

    GpsFix fix{};
    if (!FixFromSentences(sentence, rmc, &fix))
        return kRefused;
    for (int i = 0; i + 1 < pathCount; ++i)
        (void)batch.Add(paths[i], destination, intoFolder, track.force, fix, 0);
    return batch.Finish();
}
