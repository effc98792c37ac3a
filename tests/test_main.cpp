#include <gtest/gtest.h>

// Tests assert the diagnostic log line by line, so their builds turn it on.
extern const bool BuildLogEnabled = true;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
