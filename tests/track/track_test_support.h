// SPDX-License-Identifier: GPL-3.0-or-later
// What the track tests share: the GPX check with xmllint, GPX texts and track points.
#pragma once

#include <string>
#include <vector>

#include "tests/geotag/geotag_test_support.h"
#include "track/gpx_reader.h"
#include "track/track_point.h"

namespace track_test {

// Validates path against the GPX 1.1 structure with xmllint; empty when valid, else what it said
// (also when xmllint is missing: the check is never skipped).
std::string GpxProblems(const std::string& path);

TrackPoint Point(const char* isoTime, double latitude, double longitude, double elevation, int segment = 0);
UtcMillis Moment(const char* isoTime);

// The file's bytes as text.
std::string ReadText(const std::string& path);

// What a failure says, as "category: detail", in UTF-8.
std::string Described(const Reason& reason);

// Parses text, failing the test when it is refused.
GpxTrack Parse(const std::string& text);

} // namespace track_test
