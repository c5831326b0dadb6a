// The main of every test program: points tests at the build and source trees
// and keeps widgets off the screen unless the test asks for the real display.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("PAVIX_BUILD_DIR", PAVIX_TEST_BUILD_DIR, 0);
    setenv("PAVIX_SOURCE_DIR", PAVIX_TEST_SOURCE_DIR, 0);
#if !PAVIX_TEST_XSERVER
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
