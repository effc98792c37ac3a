// korvalo-tag: geotags photos from the command line, with the fix given as a GGA sentence.
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "geotag/exif_gps_writer.h"
#include "gps/gga_parser.h"
#include "settings/app_config.h"

namespace {

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
// The longest line the serial reader hands the parser, without its terminator.
constexpr std::size_t kLongestSentence = 127;

void Usage(std::FILE* out)
{
    std::fputs("usage: korvalo-tag --gga SENTENCE SOURCE DESTINATION\n"
               "       korvalo-tag --gga SENTENCE SOURCE... FOLDER\n"
               "Writes a copy of each SOURCE photo with the position of SENTENCE, a checksummed\n"
               "$GPGGA sentence with a fix, in its Exif GPS IFD. The source is only read. A FOLDER\n"
               "destination takes each source's file name.\n"
               "Exit status: 0 when every photo was written, 1 when a photo or the sentence was\n"
               "refused (the log lines on standard error say why), 2 for a usage error.\n",
               out);
}

bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Parses the sentence as the reader thread would, with the same log lines, into the caller's fix.
bool FixFromSentence(const char* sentence, GpsFix* fix)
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

    GgaSentence gga{};
    const GgaVerdict verdict = ParseGga(line, &gga);
    LogGga(verdict, gga);
    if (verdict != GgaVerdict::Taken || !gga.fix) {
        std::fprintf(stderr, "korvalo-tag: not a checksummed $GPGGA sentence with a fix: %s\n", line);
        return false;
    }
    StoreGga(gga, fix);
    return true;
}

int TagOne(const char* source, const char* destination, bool intoFolder, const GpsFix& fix)
{
    char target[4 * MAX_PATH];
    if (intoFolder) {
        const char* slash = std::strrchr(source, '/');
        const char* name = slash ? slash + 1 : source;
        if (std::snprintf(target, sizeof target, "%s/%s", destination, name) >= static_cast<int>(sizeof target)) {
            std::fprintf(stderr, "korvalo-tag: destination path too long for %s\n", source);
            return kRefused;
        }
    } else if (std::snprintf(target, sizeof target, "%s", destination) >= static_cast<int>(sizeof target)) {
        std::fprintf(stderr, "korvalo-tag: destination path too long\n");
        return kRefused;
    }
    WCHAR wideSource[4 * MAX_PATH];
    WCHAR wideTarget[4 * MAX_PATH];
    if (!Utf8ToWide(source, wideSource, 4 * MAX_PATH) || !Utf8ToWide(target, wideTarget, 4 * MAX_PATH)) {
        std::fprintf(stderr, "korvalo-tag: path is not UTF-8 or too long: %s\n", source);
        return kRefused;
    }
    if (!GeotagWriter.Write(wideSource, wideTarget, fix)) {
        std::fprintf(stderr, "fail to write gps info to %s\n", target);
        return kRefused;
    }
    std::printf("gps info written to %s\n", target);
    return kWritten;
}

} // namespace

int main(int argc, char** argv)
{
    // The writer's and the parser's log lines on standard error say why a photo was refused.
    Config.LogEnabled = true;
    const char* sentence = nullptr;
    int pathCount = 0;
    int destinationIndex = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return kWritten;
        }
        if (std::strcmp(argv[i], "--gga") == 0 && i + 1 < argc && sentence == nullptr) {
            sentence = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            Usage(stderr);
            return kUsage;
        } else {
            ++pathCount;
            destinationIndex = i;
        }
    }
    if (sentence == nullptr || pathCount < 2) {
        Usage(stderr);
        return kUsage;
    }
    const char* destination = argv[destinationIndex];
    const bool intoFolder = IsFolder(destination);
    if (pathCount > 2 && !intoFolder) {
        std::fprintf(stderr, "korvalo-tag: with several photos the destination must be a folder\n");
        return kUsage;
    }

    GpsFix fix{};
    if (!FixFromSentence(sentence, &fix))
        return kRefused;
    int result = kWritten;
    for (int i = 1; i < destinationIndex; ++i) {
        if (std::strcmp(argv[i], "--gga") == 0) {
            ++i;
            continue;
        }
        if (TagOne(argv[i], destination, intoFolder, fix) != kWritten)
            result = kRefused;
    }
    return result;
}
