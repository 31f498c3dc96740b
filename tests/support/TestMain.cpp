// Main of the console tests: the toolkit's base library initialised, no display.
#include <gtest/gtest.h>
#include <wx/init.h>

#include "tests/support/TestHome.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        return 2;
    }
    tavo::test::installTestHome();
    return RUN_ALL_TESTS();
}
