// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one capture's track as a GPX 1.1 file that is a whole document after every write: a new
// point (or a photo's camera-clock record) goes in over the closing tags, which follow it again in
// the same write, and the file reaches the disk before the call returns.
#pragma once

#include <cstddef>

#include "track/camera_clock.h"
#include "track/track_point.h"

// The namespace of Korvalo's GPX extension elements.
#define KORVALO_GPX_NAMESPACE "urn:korvalo:gpx:camera-clock:1"

// What one photo tagged live says about the camera's clock.
struct PhotoOffset {
    char fileName[256];   // as the folder reported it, without the folder
    char camera[kCameraCapacity];
    UtcMillis cameraTime; // DateTimeOriginal read as if it were UTC
    bool hasZone;
    int zoneSeconds;      // OffsetTimeOriginal, when the camera wrote it
    UtcMillis offset;     // the UTC moment the photo was saved, less cameraTime
};

class GpxWriter {
public:
    // Creates FOLDER/YYYYMMDDThhmmssZ.gpx named by start (a -2, -3 ... before .gpx when that file
    // exists) with no point yet, in a folder that exists; false, with Error(), when it cannot.
    [[nodiscard]] bool Open(const char* folder, UtcMillis start);
    // Appends a point, in a new trkseg when BreakSegment came since the last one; false on a write
    // error, after which the file is left as it was before the call and the writer is closed.
    [[nodiscard]] bool AddPoint(const TrackPoint& point);
    void BreakSegment() { segmentBroken = true; }
    // Records a photo's offset on the last point and the capture's learned camera clocks (count of
    // them); false on a write error (handled as for AddPoint). With no point yet, or no room left on
    // the last point, the photo is counted in PhotosLeftOut, which the file says, and only the
    // clocks and that count are written.
    [[nodiscard]] bool AddPhoto(const PhotoOffset& photo, const CameraMedian* clocks, int count);
    void Close();

    bool IsOpen() const { return file >= 0; }
    const char* Path() const { return path; }
    // The errno of the failure that ended or refused the track.
    int Error() const { return error; }
    // The photos of this file that found no room on their point.
    long long PhotosLeftOut() const { return photosLeftOut; }
    // The photos recorded on the last point.
    int PhotosOnLastPoint() const { return photosOnLastPoint; }

    static constexpr std::size_t kPathCapacity = 1024;
    static constexpr std::size_t kPointCapacity = 8192;

private:
    bool Put(long long at, const char* bytes, std::size_t length, long long newTail);
    bool Fail(int code);
    std::size_t BuildTail(char* text, std::size_t capacity) const;

    int file = -1;
    int error = 0;
    char path[kPathCapacity] = {};
    long long tailAt = 0;      // where the closing tags begin
    long long fileEnd = 0;     // the file's length; it never shrinks, whitespace fills what a tail gives back
    long long lastPointAt = 0; // where the last trkpt begins
    bool hasPoint = false;
    bool segmentBroken = false;
    // The last trkpt as written, less its closing tags, so that a photo record can join it.
    char lastPoint[kPointCapacity] = {};
    std::size_t lastPointLength = 0;
    int photosOnLastPoint = 0;
    long long photosLeftOut = 0;
    CameraMedian learned[CameraClocks::kCameras] = {};
    int learnedCount = 0;
};
