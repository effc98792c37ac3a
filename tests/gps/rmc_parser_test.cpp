// SPDX-License-Identifier: GPL-3.0-or-later
// RMC sentences and the moment of each fix: the receiver's date, with the same talker, checksum and
// position rules as GGA, and the system clock's date for a receiver that sends no RMC.
#include <gtest/gtest.h>

#include "gps/fix_updater.h"
#include "gps/nmea/sentence_table.h"
#include "tests/gps/gps_test_support.h"
#include "tools/nmea_sentence.h"

namespace {

// The UTC moment an RMC line gives the receiver's clock; false for any other line or one without a fix.
bool ParseRmc(const char* line, UtcMillis* moment)
{
    nmea::Sentence sentence;
    nmea::Record record;
    const nmea::Verdict verdict = nmea::ParseSentence(line, &sentence, &record);
    const auto* rmc = std::get_if<nmea::RmcRecord>(&record);
    // Verdict Fix is not enough: a GGA gets it too but leaves rmc null, and an RMC may be a fix
    // without a date or a time, which are then negative.
    if (verdict != nmea::Verdict::Fix || rmc == nullptr || rmc->days < 0 || rmc->timeOfDay < 0)
        return false;
    *moment = rmc->days * kMillisPerDay + rmc->timeOfDay;
    return true;
}

// Milliseconds since the epoch of DaysFromCivil. 03:07:19 is (3 * 60 + 7) * 60 + 19 = 11239
// seconds into its day.
UtcMillis At(int year, int month, int day, int hour, int minute, int second, int millis = 0)
{
    return DaysFromCivil(year, month, day) * kMillisPerDay + ((hour * 60 + minute) * 60 + second) * kMillisPerSecond +
           millis;
}

// Most refused lines differ from an accepted one in a single point: latitude 91 degrees,
// hemisphere X, 31 February, minute 60, no date field, or a checksum of 7E for 7D. The two-digit
// years 94 and 14 must become 1994 and 2014.
TEST(ParseRmc, TheMomentOfAValidFixAndNothingElse)
{
    struct Case {
        std::string line;
        UtcMillis moment; // 0: refused
    } cases[] = {
        {"$GPRMC,030719.000,A,3747.0873,S,17518.8938,E,0.69,181.39,311214,,,A*7D", At(2014, 12, 31, 3, 7, 19)},
        {NmeaSentence("GNRMC,235959.50,A,4807.038,N,01131.000,E,022.4,084.4,290224,003.1,W"), At(2024, 2, 29, 23, 59, 59, 500)},
        {NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), At(1994, 3, 23, 12, 35, 19)},
        // A receiver without a fix yet, NMEA 2.3's mode N, and sentences that are no fix's.
        {"$GPRMC,214350,V,4023.8600,N,00339.1630,W,10.8,0.0,140605,2.5,W,S*21", 0},
        {NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,N"), 0},
        {NmeaSentence("PGRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), 0},
        {NmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), 0},
        {NmeaSentence("GPRMC,123519,A,9107.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), 0},
        {NmeaSentence("GPRMC,123519,A,4807.038,X,01131.000,E,022.4,084.4,230394,003.1,W"), 0},
        {NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,310294,003.1,W"), 0},
        {NmeaSentence("GPRMC,126019,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), 0},
        {NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4"), 0},
        {"$GPRMC,030719.000,A,3747.0873,S,17518.8938,E,0.69,181.39,311214,,,A*7E", 0},
    };
    for (const Case& c : cases) {
        UtcMillis moment = 0;
        EXPECT_EQ(c.moment != 0, ParseRmc(c.line.c_str(), &moment)) << c.line;
        // ParseRmc writes the moment only when it accepts the line, so there is nothing to compare
        // for a refused one.
        if (c.moment != 0) {
            EXPECT_EQ(c.moment, moment) << c.line;
        }
    }
}

// One updater lives through a whole test and remembers earlier sentences, so the order of the
// Receive calls is part of what is tested.
class FixMoment : public GpsTest {
protected:
    // The moment of the fix after this sentence: -1 without a valid fix, 0 for a valid fix whose
    // moment is not known.
    UtcMillis Receive(const std::string& sentence)
    {
        updater.Take(sentence.c_str());
        WaitForSingleObject(FixLock, INFINITE);
        const UtcMillis moment = FixValid ? CurrentFixTime : -1;
        ReleaseMutex(FixLock);
        return moment;
    }
    // Position and quality are the same in each sentence, so only the time can change the result.
    static std::string Gga(const char* time)
    {
        return NmeaSentence(std::string("GPGGA,") + time + ",3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000");
    }
    static std::string Rmc(const char* time, const char* date)
    {
        return NmeaSentence(std::string("GPRMC,") + time + ",A,3747.0873,S,17518.8938,E,0.69,181.39," + date + ",,,A");
    }
    FixUpdater updater;
};

// The RMC supplies the date for the GGA after it. When the time then falls from 235959 to 000000
// without a new RMC, the updater must move on to 1 January by itself.
TEST_F(FixMoment, TheReceiversDateAcrossMidnight)
{
    EXPECT_EQ(0, Receive(Gga("235958.000"))) << "the first fix waits for the RMC of its second";
    EXPECT_EQ(0, Receive(Rmc("235958.000", "311214"))) << "an RMC sentence changes no fix";
    EXPECT_EQ(At(2014, 12, 31, 23, 59, 59), Receive(Gga("235959.000")));
    EXPECT_EQ(At(2015, 1, 1, 0, 0, 0), Receive(Gga("000000.000"))) << "the day turns with the receiver's clock";
    EXPECT_EQ(0, Receive(NmeaSentence("GPGGA,,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000")))
        << "a fix without a time has no moment";
}

// Two fixes without any RMC still give 0, as the date could yet arrive. From the third on, the
// date comes from the system clock.
TEST_F(FixMoment, WithoutRmcTheSystemClocksDate)
{
    char time[16];
    const UtcMillis now = SystemUtcNow();
    // Cuts the time of day to whole seconds, since the sentence is written with .000. 45319000 ms
    // becomes 12, 35 and 19, so "123519.000".
    const UtcMillis ofDay = now % kMillisPerDay / kMillisPerSecond * kMillisPerSecond;
    std::snprintf(time, sizeof time, "%02lld%02lld%02lld.000", ofDay / 3600000, ofDay / 60000 % 60, ofDay / 1000 % 60);
    EXPECT_EQ(0, Receive(Gga(time)));
    EXPECT_EQ(0, Receive(Gga(time)));
    // The first two terms give midnight UTC of the current day, to which the time in the sentence
    // is added.
    EXPECT_EQ(now - now % kMillisPerDay + ofDay, Receive(Gga(time)));
}

} // namespace
