// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on the network: a gpsd's reports (gpsd://HOST[:PORT][/DEVICE]) or any TCP server that
// sends NMEA lines (tcp://HOST:PORT), read through the same line reader as a serial device. Only the address the
// user names is connected to; nothing listens.
#pragma once

#include "gps/serial_link.h"

enum class SourceKind { SerialDevice, Gpsd, Tcp };

// The kind a ComPort text names: a device path, or one of the two address forms.
SourceKind KindOfSource(LPCWSTR name);
// The device a gpsd://HOST[:PORT]/DEVICE address names ("/dev/ttyUSB0"), as UTF-8 into device of
// capacity bytes; empty when the address names none or is no gpsd address.
void GpsdDevice(LPCWSTR name, char* device, std::size_t capacity);
// Connects within ConnectTimeoutMs (sooner once ReaderRunning is cleared); asks a gpsd for its reports.
// INVALID_HANDLE_VALUE with the reason filled in on failure.
HANDLE OpenNetworkSource(const PortSettings& settings, Reason* reason);
// True when a gpsd at host:port answers within a second.
bool GpsdAnswers(LPCWSTR host, LPCWSTR port);

constexpr DWORD ConnectTimeoutMs = 3000;
