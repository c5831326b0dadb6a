// The main of every test program: points tests at the build and source trees
// and keeps widgets off the screen unless the test asks for the real display.
#include <gtest/gtest.h>

#include <cstdlib>

// Defined (OnDisplay.cpp) only in the programs of tests on the real display;
// weak, so the others link without it and see its address as null.
extern const bool pavixTestOnDisplay __attribute__((weak));

int main(int argc, char** argv) {
    setenv("PAVIX_BUILD_DIR", PAVIX_TEST_BUILD_DIR, 0);
    setenv("PAVIX_SOURCE_DIR", PAVIX_TEST_SOURCE_DIR, 0);
    if (&pavixTestOnDisplay == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
