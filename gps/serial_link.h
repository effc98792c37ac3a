// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's serial port and the line reader that splits its byte stream into sentences.
#pragma once

#include "platform/kernel.h"
#include "report/reason.h"

// A line holds at most 127 characters and the terminator; a longer one is dropped whole.
constexpr DWORD GpsLineCapacity = 128;
// gpsd's reports are longer: its own bound for one JSON line.
constexpr DWORD GpsdLineCapacity = 4096;
// The speeds offered for a receiver, slowest first; a stored speed outside them is still tried.
constexpr DWORD ReceiverSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int ReceiverSpeedCount = sizeof ReceiverSpeeds / sizeof ReceiverSpeeds[0];
constexpr DWORD ReadBufferSize = 64;
// The longest a read waits for a first byte, so that a silent receiver still lets the reader look
// at its stop flag and at the age of the fix.
constexpr DWORD ReadWaitMs = 200;

// Receive state of one line reader: the bytes of the last read, the next of them to examine, and
// the line gathered so far. The buffer is empty whenever ReadIndex is not below ReadCount.
struct LineReader {
    BYTE ReadBuffer[ReadBufferSize];
    DWORD ReadIndex;
    DWORD ReadCount;
    char line[GpsdLineCapacity];
    DWORD length;
    bool overlong; // the line so far did not fit: it is dropped up to its end
    // NMEA sentences by default; gpsd's reports are longer and have no '$' to start them.
    DWORD capacity = GpsLineCapacity;
    bool sentences = true;
};

enum class LineRead {
    Line,   // a whole line is in the reader's line
    NoLine, // no whole line yet after one read, which waits at most ReadWaitMs
    Failed, // the device failed or went away
};

// The device and speed one run of the reader uses, taken from the settings once at its start.
struct PortSettings {
    WCHAR device[MAX_PATH];
    DWORD baudRate;
};

// The port settings as the settings record holds them now.
PortSettings CurrentPortSettings();
// Opens and configures the port; INVALID_HANDLE_VALUE (nothing open, reason filled in) on failure.
HANDLE OpenGpsPort(const PortSettings& settings, Reason* reason);
// Reads on toward the next non-empty line: from its last '$' (or its start; for reports, its start)
// to CR or LF, whatever came before the '$'.
LineRead ReadGpsLine(LineReader* reader, HANDLE port);
