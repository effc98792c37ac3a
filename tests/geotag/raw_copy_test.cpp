// SPDX-License-Identifier: GPL-3.0-or-later
// RAW photos' copies and sidecars: the copy byte for byte, the sidecar read back by exiftool and
// exiv2 and valid as XMP, a source sidecar carried over, the refusals, and both files or neither.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "geotag/photo_name.h"
#include "geotag/raw_copy.h"
#include "geotag/xmp_sidecar.h"
#include "tests/geotag/geotag_test_support.h"
#include "tests/geotag/raw_builder.h"

using namespace geotag_test;

namespace {

// 2024-05-17T10:00:05.250Z
constexpr UtcMillis kFixTime = 1715940005250;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Reason CopyRaw(const std::string& source, const std::string& destination, const GpsFix& fix = ReferenceFix(),
               SidecarName name = SidecarName::WithExtension)
{
    return WriteRawCopy(Wide(source).c_str(), Wide(destination).c_str(), fix, kFixTime, name);
}

std::string Describe(const Reason& reason)
{
    WCHAR text[2 * Reason::kDetailCapacity];
    reason.Describe(text, sizeof text / sizeof text[0]);
    return support::Narrow(text);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// exiftool's reading of a sidecar's XMP GPS tags, one line each.
std::string ExifToolXmp(const std::string& path, const std::string& tags)
{
    return RunProgram({"sh", "-c", "exiftool -s3 -n " + tags + " '" + path + "'"}).out;
}

std::string At(const std::string& what, std::size_t byte)
{
    return "source sidecar not XMP: " + what + " at byte " + std::to_string(byte);
}

} // namespace

TEST(PhotoName, TheFilterTellsJpegsRawPhotosAndTheRest)
{
    const struct {
        const char16_t* name;
        PhotoKind kind;
    } cases[] = {
        {u"IMG_0001.JPG", PhotoKind::Jpeg},   {u"img_0001.jpg", PhotoKind::Jpeg},  {u"/a/b/IMG.JpG", PhotoKind::Jpeg},
        {u"IMG_0001.CR2", PhotoKind::Raw},    {u"img_0001.cr3", PhotoKind::Raw},   {u"DSC_0001.NEF", PhotoKind::Raw},
        {u"_DSC0001.ARW", PhotoKind::Raw},    {u"P1000001.RW2", PhotoKind::Raw},   {u"IMG_0001.dng", PhotoKind::Raw},
        {u"DSCF0001.RAF", PhotoKind::Raw},    {u"IMG_0001.HEIC", PhotoKind::Raw},  {u"IMG_0001.hif", PhotoKind::Raw},
        {u"B0001.3FR", PhotoKind::Raw},       {u"IMG_0001.CR2.xmp", PhotoKind::None}, {u"IMG_0001.xmp", PhotoKind::None},
        {u"IMG_0001.MOV", PhotoKind::None},   {u"NOTACR2", PhotoKind::None},       {u"CR2", PhotoKind::None},
        {u"IMG_0001.jpeg", PhotoKind::None},  {u"", PhotoKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoKindOf(reinterpret_cast<LPCWSTR>(c.name)), c.kind) << support::Narrow(c.name);
}

TEST(SidecarName, WithOrWithoutThePhotosExtension)
{
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SidecarPathOf(u"/d/IMG_0001.CR2", SidecarName::WithExtension, path, MAX_PATH));
    EXPECT_EQ(support::Narrow(path), "/d/IMG_0001.CR2.xmp");
    ASSERT_TRUE(SidecarPathOf(u"/d/IMG_0001.CR2", SidecarName::WithoutExtension, path, MAX_PATH));
    EXPECT_EQ(support::Narrow(path), "/d/IMG_0001.xmp");
    // A dot in a folder's name is not the photo's extension.
    ASSERT_TRUE(SidecarPathOf(u"/d.e/IMG", SidecarName::WithoutExtension, path, MAX_PATH));
    EXPECT_EQ(support::Narrow(path), "/d.e/IMG.xmp");
    const std::u16string tooLong = u"/" + std::u16string(MAX_PATH - 5, u'a');
    EXPECT_FALSE(SidecarPathOf(reinterpret_cast<LPCWSTR>(tooLong.c_str()), SidecarName::WithExtension, path, MAX_PATH));
}

// The packet alone: well-formed, wrapped, in the namespaces XMP names, and read back by both tools
// as the fix.
TEST(Sidecar, IsAnXmpPacketThatExiftoolAndExiv2ReadAsTheFix)
{
    TempDir dir;
    const std::string sidecar = NewSidecar(ReferenceFix(), kFixTime);
    const std::string path = Write(dir, "IMG_0001.CR2.xmp", Bytes(sidecar.begin(), sidecar.end()));
    EXPECT_EQ(sidecar.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0), 0u);
    EXPECT_NE(sidecar.find("<?xpacket end=\"w\"?>\n"), std::string::npos);
    for (const char* ns : {"xmlns:x=\"adobe:ns:meta/\"", "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"",
                           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""})
        EXPECT_NE(sidecar.find(ns), std::string::npos) << ns;
    EXPECT_NE(sidecar.find("exif:GPSLatitude=\"48,7.038000N\""), std::string::npos) << sidecar;
    EXPECT_NE(sidecar.find("exif:GPSLongitude=\"11,31.000000E\""), std::string::npos) << sidecar;
    EXPECT_EQ(RunProgram({"xmllint", "--noout", path}).exitCode, 0);

    ASSERT_TRUE(HaveProgram("exiftool"));
    EXPECT_EQ(ExifToolXmp(path, "-XMP:GPSVersionID -XMP:GPSLatitude -XMP:GPSLongitude -XMP:GPSAltitude "
                                "-XMP:GPSAltitudeRef -XMP:GPSDateTime"),
              "2.2.0.0\n48.1173\n11.5166666666667\n545.4\n0\n2024:05:17 10:00:05.25Z\n");
    ASSERT_TRUE(HaveProgram("exiv2"));
    // exiv2 prints no sidecar's packet itself: it takes the sidecar into a photo, whose packet it prints.
    const std::string probe = Write(dir, "probe.jpg", photo::Build(photo::CameraPhoto()));
    Write(dir, "probe.xmp", Bytes(sidecar.begin(), sidecar.end()));
    ASSERT_EQ(RunProgram({"exiv2", "-iX", probe}).exitCode, 0);
    const RunResult packet = RunProgram({"exiv2", "-pX", probe});
    EXPECT_EQ(packet.exitCode, 0) << packet.err;
    for (const char* property : {"exif:GPSLatitude=\"48,7.038000N\"", "exif:GPSLongitude=\"11,31.000000E\"",
                                 "exif:GPSAltitude=\"54540/100\"", "exif:GPSTimeStamp=\"2024-05-17T10:00:05.25Z\""})
        EXPECT_NE(packet.out.find(property), std::string::npos) << property << " missing in\n" << packet.out;
    const RunResult values = RunProgram({"exiv2", "-PXkv", path});
    for (const char* line : {"Xmp.exif.GPSVersionID", "Xmp.exif.GPSLatitude", "Xmp.exif.GPSLongitude",
                             "Xmp.exif.GPSAltitude", "Xmp.exif.GPSAltitudeRef", "Xmp.exif.GPSTimeStamp"})
        EXPECT_NE(values.out.find(line), std::string::npos) << line << " missing in\n" << values.out;
    EXPECT_NE(values.out.find("54540/100"), std::string::npos) << values.out;
}

// South, west, below sea level, a 2D fix, no time: each as the JPEG's GPS IFD would say it.
TEST(Sidecar, HemispheresDepthsAndMissingParts)
{
    TempDir dir;
    const struct {
        GpsFix fix;
        UtcMillis time;
        std::string expected;
    } cases[] = {
        {MakeFix('S', "3351.500", 'W', "15112.250", "-12.5"), kFixTime, "-33.8583333333333\n-151.204166666667\n12.5\n1\n"},
        // Rounded to hundredths of a second, as the JPEG's copy: 59.9999" is a whole minute.
        {MakeFix('N', "0059.99999", 'E', "00000.000", "3"), kFixTime, "1\n0\n3\n0\n"},
        {MakeFix('N', "4807.038", 'E', "01131.000", ""), 0, "48.1173\n11.5166666666667\n"},
    };
    for (const auto& c : cases) {
        const std::string sidecar = NewSidecar(c.fix, c.time);
        const std::string path = Write(dir, "s.xmp", Bytes(sidecar.begin(), sidecar.end()));
        EXPECT_EQ(ExifToolXmp(path, "-XMP:GPSLatitude -XMP:GPSLongitude -XMP:GPSAltitude -XMP:GPSAltitudeRef"), c.expected)
            << sidecar;
        EXPECT_EQ(sidecar.find("GPSTimeStamp") != std::string::npos, c.time != 0) << sidecar;
    }
}

// A RAW photo's sidecar says what a JPEG's copy says of the same fix, field for field, as exiftool
// reads both (-f prints a missing tag as "-"); a fix without a date takes the moment given.
TEST(Sidecar, CarriesEveryFieldTheJpegsGpsIfdCarries)
{
    ASSERT_TRUE(HaveProgram("exiftool"));
    TempDir dir;
    const std::string source = Write(dir, "source.jpg", photo::Build(photo::CameraPhoto()));
    std::string exif = "-f -GPS:GPSVersionID";
    std::string xmp = "-f -XMP:GPSVersionID";
    // The copy's latitude and longitude with their hemispheres are exiftool's composite tags.
    for (const char* tag : {"GPSLatitude", "GPSLongitude"}) {
        exif += std::string(" -Composite:") + tag;
        xmp += std::string(" -XMP:") + tag;
    }
    for (const char* tag : {"GPSAltitude", "GPSAltitudeRef", "GPSSatellites", "GPSMeasureMode", "GPSDOP", "GPSSpeed",
                            "GPSSpeedRef", "GPSTrack", "GPSTrackRef"}) {
        exif += std::string(" -GPS:") + tag;
        xmp += std::string(" -XMP:") + tag;
    }
    for (const DetailedFix& c : DetailedFixes()) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.File(std::string(c.name) + ".jpg");
        ASSERT_EQ(WritePhoto(source, copy, c.fix).result, 1);
        const std::string sidecar = NewSidecar(c.fix, kFixTime);
        const std::string path = Write(dir, std::string(c.name) + ".xmp", Bytes(sidecar.begin(), sidecar.end()));
        std::string expected = ExifToolXmp(copy, exif);
        // exiftool prints the IFD's version bytes apart, XMP's text as it is.
        ASSERT_EQ(expected.rfind("2 2 0 0\n", 0), 0u) << expected;
        expected.replace(0, 7, "2.2.0.0");
        EXPECT_EQ(ExifToolXmp(path, xmp), expected) << sidecar;
        // The copy's date with its time stamp is exiftool's composite GPSDateTime.
        const bool dated = c.fix.details.days >= 0;
        EXPECT_EQ(ExifToolXmp(path, "-XMP:GPSDateTime"),
                  dated ? ExifToolXmp(copy, "-Composite:GPSDateTime") : "2024:05:17 10:00:05.25Z\n")
            << sidecar;
        if (!HaveProgram("exiv2") || std::string(c.name) != "ThreeDWithEverything")
            continue;
        const RunResult values = RunProgram({"exiv2", "-PXkv", path});
        for (const char* line : {"GPSSatellites +8\n", "GPSMeasureMode +3\n", "GPSDOP +170/100\n", "GPSSpeedRef +K\n",
                                 "GPSSpeed +4148/100\n", "GPSTrackRef +T\n", "GPSTrack +8440/100\n",
                                 "GPSTimeStamp +2026-03-28T12:35:19.5Z\n"})
            EXPECT_TRUE(std::regex_search(values.out, std::regex(std::string("Xmp\\.exif\\.") + line)))
                << line << " missing in\n" << values.out;
    }
}

// Each container, with and without a position of its own: the copy is the source byte for byte
// and the sidecar gives the fix; a RAW that has a position is refused and leaves nothing.
TEST(RawCopy, EachContainerIsCopiedUnchangedOrRefusedForItsOwnPosition)
{
    const struct {
        raw::Container container;
        const char* name;
    } containers[] = {
        {raw::Container::TiffLittle, "IMG_0001.CR2"},
        {raw::Container::TiffBig, "DSC_0001.NEF"},
        {raw::Container::Cr3, "IMG_0001.CR3"},
        {raw::Container::Heif, "IMG_0001.HEIC"},
    };
    for (const auto& c : containers) {
        for (const bool position : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (position ? " with a position" : ""));
            TempDir source;
            TempDir destination;
            raw::Description d;
            d.container = c.container;
            d.gpsIfd = true;
            d.gpsPosition = position;
            const Bytes photo = raw::Build(d);
            const std::string from = Write(source, c.name, photo);
            const Reason result = CopyRaw(from, destination.File(c.name));
            EXPECT_EQ(ReadBytes(from), photo) << "the source was changed";
            if (position) {
                EXPECT_EQ(std::string(support::Narrow(result.Category())), "already has a GPS position");
                EXPECT_TRUE(Entries(destination.Path()).empty());
                continue;
            }
            ASSERT_FALSE(result.Failed()) << Describe(result);
            EXPECT_EQ(Entries(destination.Path()), (std::vector<std::string>{c.name, std::string(c.name) + ".xmp"}));
            EXPECT_EQ(ReadBytes(destination.File(c.name)), photo);
            EXPECT_EQ(ExifToolXmp(destination.File(std::string(c.name) + ".xmp"), "-XMP:GPSLatitude -XMP:GPSLongitude"),
                      "48.1173\n11.5166666666667\n");
        }
    }
}

// A HEIF whose Exif item lies in idat or in pieces is refused for the position it carries, and
// copied with a sidecar when it has none.
TEST(RawCopy, HeifExifInIdatOrInPiecesKeepsTheRefusal)
{
    for (const bool idat : {false, true}) {
        for (const bool position : {false, true}) {
            SCOPED_TRACE(std::string(idat ? "in idat" : "in three extents") + (position ? ", with a position" : ""));
            TempDir source;
            TempDir destination;
            raw::Description d;
            d.container = raw::Container::Heif;
            d.gpsIfd = true;
            d.gpsPosition = position;
            d.heif.extents = 3;
            d.heif.constructionMethod = idat ? 1 : 0;
            d.heif.ilocVersion = idat ? 1 : 0;
            const std::string from = Write(source, "IMG_0001.HEIC", raw::Build(d));
            const Reason result = CopyRaw(from, destination.File("IMG_0001.HEIC"));
            if (position) {
                EXPECT_EQ(std::string(support::Narrow(result.Category())), "already has a GPS position");
                EXPECT_TRUE(Entries(destination.Path()).empty());
            } else {
                EXPECT_FALSE(result.Failed()) << Describe(result);
                EXPECT_EQ(Entries(destination.Path()), (std::vector<std::string>{"IMG_0001.HEIC", "IMG_0001.HEIC.xmp"}));
            }
        }
    }
}

// A sidecar the camera or another program wrote is carried over with the position added; one that
// cannot be read safely or already says where is refused, and nothing arrives.
TEST(RawCopy, SourceSidecarIsCarriedOverOrRefused)
{
    const std::string head = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
    const std::string tail = "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    const std::string rated = "<rdf:Description rdf:about='uuid:1' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                              "xmlns:dc='http://purl.org/dc/elements/1.1/' xmp:Rating='4'>"
                              "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour &amp; boats</rdf:li></rdf:Alt>"
                              "</dc:title></rdf:Description>\n";
    const struct {
        const char* file;
        std::string text;
        std::string refusal; // empty: carried over
    } cases[] = {
        {"IMG_0001.CR2.xmp", head + rated + tail, ""},
        {"IMG_0001.xmp", head + rated + tail, ""},
        {"IMG_0001.CR2.XMP", head + rated + tail, ""},
        {"IMG_0001.CR2.xmp",
         "<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>" + head + rated + "<a>&e;</a>" + tail,
         "source sidecar not XMP: a document type declaration at byte 0"},
        {"IMG_0001.CR2.xmp", head + "<b>&e;</b>" + tail, At("an unknown entity", head.size() + 3)},
        {"IMG_0001.CR2.xmp", head + "<b c='&e;'/>" + tail, At("an unknown entity", head.size() + 6)},
        {"IMG_0001.CR2.xmp", head + rated + "</rdf:Description>" + tail,
         At("an end tag that closes no open element", head.size() + rated.size())},
        {"IMG_0001.CR2.xmp", head + rated, At("an element that does not end", head.size() + rated.size())},
        {"IMG_0001.CR2.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "source sidecar not XMP: no rdf:RDF element to add to"},
        {"IMG_0001.CR2.xmp",
         head + "<rdf:Description rdf:about='' xmlns:e='http://ns.adobe.com/exif/1.0/'><e:GPSLongitude>11,31E"
                "</e:GPSLongitude></rdf:Description>" + tail,
         "already has a GPS position: the source sidecar holds exif:GPSLatitude or exif:GPSLongitude"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string(": ") + c.text);
        TempDir source;
        TempDir destination;
        const std::string from = Write(source, "IMG_0001.CR2", raw::Build({}));
        Write(source, c.file, Bytes(c.text.begin(), c.text.end()));
        const Reason result = CopyRaw(from, destination.File("IMG_0001.CR2"));
        if (!c.refusal.empty()) {
            EXPECT_EQ(Describe(result), c.refusal);
            EXPECT_TRUE(Entries(destination.Path()).empty());
            continue;
        }
        ASSERT_FALSE(result.Failed()) << Describe(result);
        const std::string carried = Text(ReadBytes(destination.File("IMG_0001.CR2.xmp")));
        // Every byte of the source's sidecar is there, the position in front of its end tag.
        const std::size_t end = c.text.find("</rdf:RDF>");
        EXPECT_EQ(carried.substr(0, end), c.text.substr(0, end));
        EXPECT_EQ(carried.substr(carried.size() - (c.text.size() - end)), c.text.substr(end));
        EXPECT_NE(carried.find("rdf:about=\"uuid:1\""), std::string::npos) << carried;
        const std::string path = destination.File("IMG_0001.CR2.xmp");
        EXPECT_EQ(RunProgram({"xmllint", "--noout", path}).exitCode, 0);
        EXPECT_EQ(ExifToolXmp(path, "-XMP:Rating -XMP:Title -XMP:GPSLatitude -XMP:GPSLongitude"),
                  "4\nHarbour & boats\n48.1173\n11.5166666666667\n");
        EXPECT_NE(RunProgram({"exiv2", "-PXkv", path}).out.find("Xmp.exif.GPSLatitude"), std::string::npos);
        EXPECT_EQ(Text(ReadBytes(source.File(c.file))), c.text) << "the source sidecar was changed";
    }
}

// The sidecar's name given to something that cannot be replaced (a folder): neither file arrives, and
// no temporary file stays; so too when the copy's own name cannot be taken.
TEST(RawCopy, CopyAndSidecarArriveTogetherOrNotAtAll)
{
    for (const char* blocked : {"IMG_0001.CR2.xmp", "IMG_0001.CR2"}) {
        SCOPED_TRACE(blocked);
        TempDir source;
        TempDir destination;
        const std::string from = Write(source, "IMG_0001.CR2", raw::Build({}));
        std::filesystem::create_directories(destination.File(blocked) + "/inside");
        const Reason result = CopyRaw(from, destination.File("IMG_0001.CR2"));
        EXPECT_TRUE(result.Failed());
        EXPECT_EQ(Entries(destination.Path()), std::vector<std::string>{blocked});
    }
    // The other name, as set.
    TempDir source;
    TempDir destination;
    const std::string from = Write(source, "IMG_0001.CR2", raw::Build({}));
    ASSERT_FALSE(CopyRaw(from, destination.File("IMG_0001.CR2"), ReferenceFix(), SidecarName::WithoutExtension).Failed());
    EXPECT_EQ(Entries(destination.Path()), (std::vector<std::string>{"IMG_0001.CR2", "IMG_0001.xmp"}));
}
