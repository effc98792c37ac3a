// The receiver's serial port and the line reader that splits its byte stream into sentences.
#pragma once

#include "platform/kernel.h"

// The caller's line buffer: at most 127 characters and the terminator.
constexpr DWORD GpsLineCapacity = 128;
constexpr DWORD ReadBufferSize = 64;

// Receive state of one line reader: the bytes of the last read and the next of them to examine.
// The buffer is empty whenever ReadIndex is not below ReadCount.
struct LineReader {
    BYTE ReadBuffer[ReadBufferSize];
    DWORD ReadIndex;
    DWORD ReadCount;
};

// Opens and configures the port named in the settings; INVALID_HANDLE_VALUE (nothing open) on failure.
HANDLE OpenGpsPort();
// Blocks until the next non-empty line is in line (GpsLineCapacity bytes); false when the device failed.
bool ReadGpsLine(LineReader* reader, char* line, HANDLE port);
