// Turns checksummed GPGGA sentences into the current fix.
#pragma once

// Where field k+1 of a sentence begins: entry 0 is 1, entry n the position after the n-th comma.
constexpr int FieldStartCount = 20;

// Stores an accepted GPGGA line into CurrentFix and FixValid and posts WM_GPS_UPDATED; ignores any other line.
void ParseSentence(const char* line);
// Copies field k (from 1) into destination of capacity bytes; false, destination untouched, when it does not fit.
bool CopyField(const char* line, const int* fieldStarts, int k, char* destination, int capacity);
