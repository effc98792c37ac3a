// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets, all of the project's own making: fixture photos from
// the photo builder, NMEA sentences and byte streams, the dialog templates and the whole resource
// image compiled into the program, and registry files.
// Usage: fuzz_make_seeds FOLDER   (writes FOLDER/<target>/<seed>)
#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "resources/resource_image.h"
#include "platform/resource/res_image.h"
#include "geotag/xmp_sidecar.h"
#include "tests/geotag/raw_builder.h"
#include "tools/korvalo-make-photo/photo_builder.h"
#include "tools/nmea_sentence.h"
#include "track/gpx_writer.h"

namespace {

// Set once by main from the command line, before any seed function runs. Seed puts it in front of
// every path, so a relative folder is taken from the working directory.
std::string Root;
// Set on an error and never cleared. A failed seed does not stop the run: the others are still
// written, and main turns the flag into exit status 1.
bool Failed = false;

// Every seed of every target goes through here. The bytes travel as a std::string with its length,
// so NUL bytes in photos and resources survive. A second seed with the same target and name would
// go to the same path, so names must differ within a target.
void Seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    const std::string folder = Root + "/" + target;
    // The result is ignored because the folder already exists from the second seed of a target on.
    // If it really cannot be made, the write below fails and reports it. mkdir makes one level
    // only, so Root has to exist by now.
    mkdir(folder.c_str(), 0755);
    if (!fuzz::WriteBytes(folder + "/" + name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
        std::fprintf(stderr, "fuzz_make_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        Failed = true;
    }
}

// Builds one "writer" seed from the standard camera photo. The change is applied last, after the
// size is set, so it has the final say on every field and each seed differs from the plain photo
// only in what its lambda names.
void Photo(const std::string& name, const std::function<void(photo::Description&)>& change)
{
    photo::Description d = photo::CameraPhoto();
    d.width = 16;
    d.height = 16;
    change(d);
    const std::vector<std::uint8_t> bytes = photo::Build(d);
    Seed("writer", name, std::string(bytes.begin(), bytes.end()));
}

void WriterSeeds()
{
    // Both arguments move together, so two of the four combinations are written: neither flag, and
    // both.
    for (const bool behind : {false, true}) {
        const std::vector<std::uint8_t> bytes = photo::Build(photo::CanonPhoto(behind, behind));
        Seed("writer", behind ? "canon-note-behind-ifd1-big-endian.jpg" : "canon-note.jpg",
             std::string(bytes.begin(), bytes.end()));
    }
    Photo("camera.jpg", [](photo::Description&) {});
    Photo("camera-big-endian.jpg", [](photo::Description& d) { d.bigEndian = true; });
    Photo("no-ifd1.jpg", [](photo::Description& d) { d.ifd1 = false; });
    Photo("no-ifd1-big-endian.jpg", [](photo::Description& d) { d.ifd1 = false, d.bigEndian = true; });
    Photo("no-exif-ifd.jpg", [](photo::Description& d) { d.exifIfd = false; });
    Photo("interop.jpg", [](photo::Description& d) { d.interopIfd = true; });
    Photo("interop-behind-ifd1.jpg", [](photo::Description& d) { d.interopIfd = true, d.interopBehindIfd1 = true; });
    // Both values are longer than the four bytes an IFD entry can hold itself, so each entry has
    // to point to data elsewhere in the block.
    Photo("values-behind-ifd1.jpg", [](photo::Description& d) {
        d.ifd0.push_back(photo::Behind(photo::Ascii(0x013B, "A photographer of our own")));
        d.exif.push_back(photo::Behind(photo::Undefined(0x927C, std::string(40, 'M'))));
    });
    // Fixed offsets for the two directories instead of the builder's own layout.
    Photo("spaced-out.jpg", [](photo::Description& d) { d.exifIfdOffset = 200, d.ifd1Offset = 900; });
    Photo("empty-gps-ifd.jpg", [](photo::Description& d) { d.gpsIfd = true; });
    Photo("already-tagged.jpg", [](photo::Description& d) { d.gpsIfd = true, d.gpsPosition = true; });
    Photo("app0-first.jpg", [](photo::Description& d) { d.app0First = true; });
    Photo("no-exif.jpg", [](photo::Description& d) { d.exifBlock = false, d.app0First = true; });
    Photo("print-im.jpg", [](photo::Description& d) { d.ifd0.push_back(photo::PrintIm()); });
    // A TIFF header is 8 bytes long, so a first directory at 10 leaves two bytes between them,
    // which a reader finds only by following the header's offset.
    Photo("ifd0-at-10-big-endian.jpg", [](photo::Description& d) { d.ifd0Offset = 10, d.bigEndian = true; });
    Photo("padded-segment.jpg", [](photo::Description& d) { d.ifd1 = false, d.app1Length = 3001; });
    // 65535 is the most a JPEG segment's two-byte length can say. The length counts its own two
    // bytes, so 65533 are left for content and the segment cannot grow at all.
    Photo("full-segment.jpg", [](photo::Description& d) { d.app1Length = 65535; });
    for (const bool big : {false, true}) {
        const std::vector<std::uint8_t> footer = photo::Build(photo::MakerNotePhoto(big, true, "Canon", "", false, true));
        Seed("writer", big ? "canon-footer-big-endian.jpg" : "canon-footer.jpg", std::string(footer.begin(), footer.end()));
    }
    // The length 6 is given explicitly: built from the literal alone, the string would end at the
    // first NUL and hold only the three letters.
    const std::vector<std::uint8_t> preview = photo::Build(
        photo::MakerNotePhoto(true, false, "CASIO COMPUTER CO.,LTD.", std::string("QVC\0\0\0", 6), false, false, true));
    Seed("writer", "preview-in-maker-note.jpg", std::string(preview.begin(), preview.end()));
    Seed("writer", "not-a-photo.txt", "This is not a photo.\n");
}

void ParserSeeds()
{
    // Each line aims at one decision of the parser. In "fix", 5012.3456 is 50 degrees and 12.3456
    // minutes, about 50.20576 degrees. The altitude in "long-altitude" has 14 characters, just
    // filling the fix's 15-byte field with its terminator, yet lies far above the 100000 metres
    // the target accepts. "ten-commas" has ten fields, one short of the eleven CheckGgaLine
    // demands. "no-checksum" bypasses NmeaSentence and so spells out its own '$'. The two JSON
    // lines are for the report parser, which gets the same bytes.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"fix", NmeaSentence("GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000")},
        {"no-fix", NmeaSentence("GPGGA,101531.000,,,,,0,00,,,M,,M,,")},
        {"lower-case-checksum", NmeaSentence("GPGGA,120000,3351.500,S,15112.250,W,2,09,0.9,-3.5,M,,M,,", false)},
        {"empty-fix-quality", NmeaSentence("GPGGA,120001,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,")},
        {"long-altitude", NmeaSentence("GPGGA,120002,4807.038,N,01131.000,E,1,08,0.9,1234567890.123,M,46.9,M,,")},
        {"ten-commas", NmeaSentence("GPGGA,120003,4807.038,N,01131.000,E,6,08,0.9,545.4")},
        {"many-commas", NmeaSentence("GPGGA,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23")},
        {"other-talker", NmeaSentence("GNGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000")},
        {"other-sentence", NmeaSentence("GPRMC,101530.000,A,5012.3456,N,00845.6789,E,0.0,0.0,010124,,,A")},
        {"proprietary", NmeaSentence("PSRF103,00,01,00,01")},
        {"no-checksum", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000"},
        {"two-d", NmeaSentence("GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,")},
        {"gns", NmeaSentence("GNGNS,213712.000,4111.59903,N,11156.54809,W,AANN,13,0.93,01482.5,-016.5,,")},
        {"gll", NmeaSentence("GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A")},
        {"gsa-no-fix", NmeaSentence("GPGSA,A,1,,,,,,,,,,,,,,")},
        {"rmc-void", NmeaSentence("GPRMC,,V,,S,,W,,,,,")},
        {"tpv", R"({"class":"TPV","device":"/dev/ttyUSB0","mode":3,"lat":46.40464,"lon":-117.02046,"altMSL":248.3})"},
        {"sky", R"({"class":"SKY","satellites":[{"PRN":2,"used":true}],"hdop":1.2})"},
        {"trailing-space", NmeaSentence("GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000") + " "},
    };
    for (const auto& [name, line] : lines)
        Seed("gga_parser", name, line);
}

// A stream seed: one cut byte per chunk size, then the bytes.
std::string Stream(const std::vector<int>& chunkSizes, const std::string& bytes)
{
    // Must be the inverse of Split in the line reader's target. Split takes this byte modulo 16,
    // so at most 15 sizes can be given. With none the byte is 0, and Split makes the whole stream
    // one chunk.
    std::string seed(1, static_cast<char>(chunkSizes.size()));
    // Stored less 1, so one byte covers sizes 1 to 256: {20, 30, 32} gives the bytes 3, 19, 29, 31
    // in front of the stream.
    for (int size : chunkSizes)
        seed.push_back(static_cast<char>(size - 1));
    return seed + bytes;
}

void LineReaderSeeds()
{
    const std::string fix = NmeaSentence("GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000");
    const std::string rmc = NmeaSentence("GPRMC,101530.000,A,5012.3456,N,00845.6789,E,0.0,0.0,010124,,,A");
    Seed("line_reader", "one-read", Stream({}, "A\r\nB\r\n"));
    // The cuts fall after bytes 20 and 50, both inside the sentence, so the reader has to carry a
    // partial line over two reads. Feed shortens the last chunk to what is left.
    Seed("line_reader", "three-reads", Stream({20, 30, 32}, fix + "\r\n"));
    // One byte per read, so CR and LF never arrive together. Empty lines are not delivered: the
    // target expects three lines here, fix, rmc and fix.
    Seed("line_reader", "terminators", Stream({1}, "\r\n\r\n\n" + fix + "\n\r" + rmc + "\r" + fix + "\n"));
    // Both sides of the length limit: 127 characters are delivered, 128 and 130 are dropped whole,
    // and the sentence after them must still come through. The sizes 64 and 7 are used in turn
    // until the stream ends.
    Seed("line_reader", "long-lines", Stream({64, 7},
                                             std::string(127, 'a') + "\n" + std::string(128, 'b') + "\n" +
                                                 std::string(130, 'c') + "\r\n" + fix + "\r\n"));
    // The last 30 characters have no terminator, so only the first sentence is expected before the
    // pipe hangs up.
    Seed("line_reader", "unfinished", Stream({5}, fix + "\r\n" + rmc.substr(0, 30)));
    // Bytes of another protocol between sentences: a receiver talking binary after a baud change.
    std::string binary;
    // A linear congruential generator with a fixed start, so each run writes the same seed.
    // Unsigned overflow wraps by definition. The byte comes from bits 16 to 23, since the low bits
    // of such a generator repeat after a short period; the first one is 0x23.
    for (unsigned i = 0, x = 0x1234567; i < 300; ++i, x = x * 1103515245 + 12345)
        binary.push_back(static_cast<char>(x >> 16));
    Seed("line_reader", "binary-noise", Stream({64, 64, 3}, fix + "\r\n" + binary + "\r\n" + fix + "\r\n"));
}

void ResourceSeeds()
{
    // The size is passed along because the image is binary and contains NUL bytes.
    const std::string image(reinterpret_cast<const char*>(KorvaloResourceImage), KorvaloResourceImageSize);
    Seed("res_image", "korvalo.res", image);
    std::vector<ResEntry> entries;
    // The whole image has already been written as a seed by now; only the dialog seeds depend on
    // this parse.
    if (!ParseResImage(KorvaloResourceImage, KorvaloResourceImageSize, entries)) {
        std::fprintf(stderr, "fuzz_make_seeds: the program's resource image does not parse\n");
        Failed = true;
        return;
    }
    int dialogs = 0;
    for (const ResEntry& e : entries) {
        // Type 5 is RT_DIALOG in Windows resources. A dialog named by a string is passed over, as
        // the seed's file name is made from the ordinal.
        if (!e.type.isOrdinal || e.type.ordinal != 5 || !e.name.isOrdinal)
            continue;
        Seed("dialog_template", "dialog-" + std::to_string(e.name.ordinal),
             std::string(reinterpret_cast<const char*>(e.data), e.size));
        ++dialogs;
    }
    // Without this check a run that found no dialogs would leave that corpus empty and still
    // report success.
    if (dialogs == 0) {
        std::fprintf(stderr, "fuzz_make_seeds: no dialog template in the resource image\n");
        Failed = true;
    }
}

void RegistrySeeds()
{
    // Ends inside the Korvalo key, so the values appended to it below belong to that key.
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n";
    // A dword is written in hexadecimal: 000012c0 is 4800 baud.
    Seed("registry", "settings.reg",
         head + "\"ComPort\"=\"/dev/ttyUSB0\"\n\"BaudRate\"=dword:000012c0\n"
                "\"SourceDir\"=\"/home/user/Photos\"\n\"DestinationDir\"=\"/home/user/Tagged\"\n\n");
    Seed("registry", "crlf-bom.reg",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\r\n"
         "\"ComPort\"=\"/dev/ttyACM0\"\r\n\"BaudRate\"=dword:00002580\r\n"
         "\"SourceDir\"=\"/media/\xE7\x9B\xB8\xE6\xA9\x9F \\\"card\\\"\"\r\n\"DestinationDir\"=\"C:\\\\Tagged\"\r\n");
    // SourceDir is 301 characters long. DestinationDir is 259, which with a terminator makes
    // exactly the 260 of Windows' MAX_PATH.
    Seed("registry", "too-long.reg",
         head + "\"ComPort\"=\"/dev/serial/by-id/usb-receiver-port0\"\n\"SourceDir\"=\"/" + std::string(300, 'p') +
             "\"\n\"DestinationDir\"=\"/" + std::string(258, 'd') + "\"\n");
    // The values of settings.reg under other types: a number where text belongs, text where a
    // number belongs, and raw bytes with and without a terminating pair of zeros.
    Seed("registry", "wrong-types.reg",
         head + "\"ComPort\"=dword:00000001\n\"BaudRate\"=\"9600\"\n\"SourceDir\"=hex:2f,00,74,00\n"
                "\"DestinationDir\"=hex(1):2f,00,74,00,00,00\n");
    // A backslash at the end of a line continues the hex list on the next one. hex(4) holds a
    // dword in little-endian order, so 80,25,00,00 is 0x2580, or 9600. The @ names the key's
    // default value.
    Seed("registry", "hex-lines.reg",
         head + "\"SourceDir\"=hex(1):2f,00,68,00,6f,00,6d,00,65,00,2f,00,\\\n  70,00,68,00,6f,00,74,00,\\\n"
                "  6f,00,73,00,00,00\n\"BaudRate\"=hex(4):80,25,00,00\n@=\"default\"\n");
    // Registry names ignore case, so the lower-case section and value mean the same key and the
    // same ComPort as the later ones. The file also has a parent key, a key to be deleted, a
    // subkey with its own BaudRate, and a dword of only three digits: 960 is 2400.
    Seed("registry", "several-keys.reg",
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"x\"=\"y\"\n\n"
         "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n\n[hkey_local_machine\\software\\korvalo]\n\"comport\"=\"/dev/rfcomm0\"\n"
         "\"ComPort\"=\"/dev/ttyAMA0\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo\\Sub]\n\"BaudRate\"=dword:960\n");
}

// Photos with camera times in either byte order and GPX tracks: Korvalo's own and other programs'.
void TrackSeeds()
{
    for (const bool bigEndian : {false, true}) {
        photo::Description d = photo::CameraPhoto();
        d.width = d.height = 16;
        d.bigEndian = bigEndian;
        d.exif.push_back(photo::Ascii(0x9011, "+05:30"));
        const std::vector<std::uint8_t> bytes = photo::Build(d);
        Seed("photo_time", bigEndian ? "zone-big-endian.jpg" : "zone.jpg", std::string(bytes.begin(), bytes.end()));
    }
    const std::string folder = fuzz::TempFolder();
    GpxWriter writer;
    std::vector<std::uint8_t> own;
    if (writer.Open(folder.c_str(), 0)) {
        // The last member is the segment number: 0 here and 1 for the point after BreakSegment, so
        // the seed has two segments, one point with an altitude and one without.
        writer.AddPoint(TrackPoint{1000, -37.78, 175.31, 59.9, true, 0});
        PhotoOffset photo{};
        std::snprintf(photo.fileName, sizeof photo.fileName, "IMG_0001.JPG");
        std::snprintf(photo.camera, sizeof photo.camera, "Korvalo KV-100");
        photo.offset = 97400;
        const CameraMedian clock{"Korvalo KV-100", 97400, 3};
        writer.AddPhoto(photo, &clock, 1);
        writer.BreakSegment();
        writer.AddPoint(TrackPoint{5000, -37.79, 175.32, 0, false, 1});
        // Read before Close, so the seed is the file as the writer has left it on disk at this
        // point.
        fuzz::ReadBytes(writer.Path(), &own);
        writer.Close();
    }
    Seed("gpx_reader", "korvalo.gpx", std::string(own.begin(), own.end()));
    // Things Korvalo's own track need not contain: a document type with an entity, a waypoint
    // outside the track, and a time in a CDATA section with a zone. 12:00:01+02:00 is 10:00:01
    // UTC, one second after the first point.
    Seed("gpx_reader", "gpx-1.0.gpx",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a \"b\">]>\n<gpx version=\"1.0\" "
         "xmlns=\"http://www.topografix.com/GPX/1/0\"><wpt lat=\"1\" lon=\"2\"/>\n<trk><trkseg><trkpt lat=\"48.1\" "
         "lon=\"11.5\"><ele>5</ele><time>2024-05-17T10:00:00Z</time></trkpt>\n<trkpt lat=\"48.2\" lon=\"11.6\">"
         "<time><![CDATA[2024-05-17T12:00:01+02:00]]></time></trkpt></trkseg></trk></gpx>\n");
    // Elements are to be known by namespace, not by prefix: GPX is bound to g and the clock
    // element to k. It also has single-quoted attributes, a fraction of a second and a comment
    // inside a point.
    Seed("gpx_reader", "prefixed.gpx",
         "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\" xmlns:k=\"urn:korvalo:gpx:camera-clock:1\">"
         "<g:trk><g:trkseg><g:trkpt lat='1' lon='2'><g:time>2024-05-17T10:00:00.5Z</g:time><!-- c --></g:trkpt>"
         "</g:trkseg></g:trk><g:extensions><k:cameraClock medianOffset=\"-12.5\"/></g:extensions></g:gpx>");
}

} // namespace

// RAW photos of each container, with and without a position, and sidecars: our own and another's.
void RawSeeds()
{
    // Runs parallel to containers below: the same index picks the file name and the format, so
    // both must be extended together and in the same order.
    const char* names[] = {"tiff-little.cr2", "tiff-big.nef", "cr3.cr3", "heif.heic"};
    const raw::Container containers[] = {raw::Container::TiffLittle, raw::Container::TiffBig, raw::Container::Cr3,
                                         raw::Container::Heif};
    for (std::size_t i = 0; i < std::size(containers); ++i) {
        for (const bool position : {false, true}) {
            raw::Description d;
            d.container = containers[i];
            d.offsetTimeOriginal = "+02:00";
            // Set even when there is no position, so the seeds without one still have a GPS
            // directory.
            d.gpsIfd = true;
            d.gpsPosition = position;
            const raw::Bytes bytes = raw::Build(d);
            Seed("raw_copy", std::string(position ? "gps-" : "") + names[i], std::string(bytes.begin(), bytes.end()));
            // The position makes no difference to the camera time, so that target gets each
            // container once: eight seeds for raw_copy, four for photo_time.
            if (!position)
                Seed("photo_time", names[i], std::string(bytes.begin(), bytes.end()));
        }
    }
    // HEIF's Exif item in idat and in three pieces, with every iloc field size.
    for (const bool idat : {false, true}) {
        raw::Description d;
        d.container = raw::Container::Heif;
        d.offsetTimeOriginal = "+02:00";
        d.gpsIfd = true;
        // Construction method 1 places the item's data in idat. An iloc box can state a method
        // only from version 1 on, so both variants use version 1 or 2, never 0.
        d.heif = {.constructionMethod = idat ? 1u : 0u, .extents = 3, .ilocVersion = idat ? 1u : 2u, .offsetSize = 8,
                  .lengthSize = 4, .baseOffsetSize = 4, .indexSize = 4, .iinfVersion = 1, .infeVersion = 3};
        const raw::Bytes bytes = raw::Build(d);
        const std::string name = idat ? "heif-idat.heic" : "heif-extents.heic";
        Seed("raw_copy", name, std::string(bytes.begin(), bytes.end()));
        Seed("photo_time", name, std::string(bytes.begin(), bytes.end()));
    }
    // Starts zeroed, so the altitude reference stays 0. Position in NMEA form: 4807.038 is 48
    // degrees and 7.038 minutes, or 48.1173 degrees.
    GpsFix fix{};
    fix.latitudeRef = 'N';
    fix.longitudeRef = 'E';
    std::snprintf(fix.latitude, sizeof fix.latitude, "4807.038");
    std::snprintf(fix.longitude, sizeof fix.longitude, "01131.000");
    std::snprintf(fix.altitude, sizeof fix.altitude, "545.4");
    Seed("xmp_sidecar", "own.xmp", NewSidecar(fix, 1715940005250));
    // XML that another program may write: single quotes, a comment between properties, a '<'
    // inside CDATA, and references, where &#x41;&amp; reads as "A&".
    Seed("xmp_sidecar", "other.xmp",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='uuid:1' "
         "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'><!-- rated --><xmp:Label><![CDATA[a<b]]></xmp:Label>"
         "<xmp:Nick>&#x41;&amp;</xmp:Nick></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>");
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    Root = argv[1];
    // An existing folder is fine, so the result is not checked. Missing parent folders are not
    // made; the writes then fail and the exit status is 1.
    mkdir(Root.c_str(), 0755);
    WriterSeeds();
    ParserSeeds();
    LineReaderSeeds();
    ResourceSeeds();
    RegistrySeeds();
    TrackSeeds();
    RawSeeds();
    // 0 means every reported step succeeded, 1 that at least one failed, and 2 above is kept for
    // wrong usage.
    return Failed ? 1 : 0;
}
