// SPDX-License-Identifier: GPL-3.0-or-later
// The three process-wide objects, in the order they must be constructed: the fix, the writer, then
// the settings record, whose exit step therefore runs first.
#include "geotag/exif_gps_writer.h"
#include "gps/gps_fix.h"
#include "settings/app_config.h"

GpsFix CurrentFix{};
ExifGpsWriter GeotagWriter;
AppConfig Config;
