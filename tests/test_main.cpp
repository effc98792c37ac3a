// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/resource_extensions.h"
#include "report/log.h"
#include "tests/test_locale.h"

#ifdef KORVALO_PROGRAM_RESOURCES
#include "platform/resource.h"
#include "resources/resource_image.h"
#endif

// Sets up the logging, language and resources that the tests share, then hands over to GoogleTest,
// whose result becomes the exit code.
int main(int argc, char** argv)
{
    // Tests assert the diagnostic log line by line.
    diagnostic::SetLogEnabled(true);
    setenv("LANGUAGE", ResourceLocale::TestLanguage, 1);
#ifdef KORVALO_PROGRAM_RESOURCES
    platform::SetProgramResourceImage(KorvaloResourceImage, KorvaloResourceImageSize);
#endif
    // Takes GoogleTest's own flags out of argv, so it has to come before RUN_ALL_TESTS.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
