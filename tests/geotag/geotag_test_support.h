// SPDX-License-Identifier: GPL-3.0-or-later
// What the geotag tests share: temporary folders, file bytes, the captured log, fixes and programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geotag/byte_order.h"
#include "gps/gps_fix.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tools/korvalo-make-photo/photo_builder.h"

namespace geotag_test {

using Bytes = std::vector<std::uint8_t>;

using TempDir = support::TempFolder;

Bytes ReadBytes(const std::string& path);
bool Exists(const std::string& path);
std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes);
using support::Wide;

using support::LogCapture;

GpsFix MakeFix(char latitudeRef, const char* latitude, char longitudeRef, const char* longitude, const char* altitude);
// 48 deg 7.038' N, 11 deg 31' E, 545.4 m.
GpsFix ReferenceFix();

// Fixes that carry what a receiver says beside the position, as the GPS IFD's table of cases.
struct DetailedFix {
    const char* name;
    GpsFix fix;
};
// 3D with everything, 2D, without a date, without speed and course (nor PDOP).
std::vector<DetailedFix> DetailedFixes();

// Runs the writer on two paths with the log captured.
struct WriteResult {
    int result;
    std::vector<std::string> log;
};
WriteResult WritePhoto(const std::string& source, const std::string& destination, const GpsFix& fix = ReferenceFix());

// Runs a program with its arguments, standard output and error captured.
struct RunResult {
    int exitCode; // -1 when it could not be started or did not exit normally
    std::string out;
    std::string err;
};
RunResult RunProgram(const std::vector<std::string>& argv);
bool HaveProgram(const std::string& name);

// Numbers in a photo's bytes, at a file position; TIFF numbers in the photo's order.
std::uint32_t U16At(const Bytes& bytes, std::size_t at, ByteOrder order);
std::uint32_t U32At(const Bytes& bytes, std::size_t at, ByteOrder order);
void PutU16At(Bytes& bytes, std::size_t at, std::uint32_t value, ByteOrder order);
void PutU32At(Bytes& bytes, std::size_t at, std::uint32_t value, ByteOrder order);
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to);

// A TIFF offset's file position: the TIFF header starts at file position 12.
constexpr std::size_t FilePos(std::uint32_t tiffOffset) { return tiffOffset + 12u; }

// A reference photo: L = 6000, ten IFD0 entries, the Exif IFD at 200 with twenty
// entries, IFD1 at 900 (or none).
photo::Description ReferencePhoto(bool bigEndian, bool ifd1);

} // namespace geotag_test
