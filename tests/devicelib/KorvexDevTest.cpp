/*
 * Drives CKorvexDev against the in-memory libusb and compares the exact sequence of library calls
 * it makes. The fixture resets the scripted results and the bus layout before each test, because
 * those are globals that outlive a test. Tests usually clear the call log just before the step
 * they look at, so that only its calls remain.
 */
#include "FakeUsb.h"
#include "LogCapture.h"
#include "devicelib/CKorvexDev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

using ::testing::ElementsAre;

namespace {

// In the expected log texts both ids appear in hex, as 0138:0138.
constexpr unsigned kVid = 0x0138, kPid = 0x0138;

class DevicelibKorvex : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeusb::setConfigurationResult = 0;
        fakeusb::claimInterfaceResult = 0;
        fakeusb::HoldReads(false);
        // Bus 1 holds a foreign device 1.1 and a match 1.2; bus 2 holds a second match, 2.1.
        fakeusb::Layout({{{0x1234, 0x0001}, {kVid, kPid}}, {{kVid, kPid}}});
    }
};

TEST_F(DevicelibKorvex, InitialisesOnceAndOpensFirstMatchInBusOrder) {
    fakeusb::ClearCalls();
    // Read before the objects are built, since constructing the first one raises the count.
    const bool firstOfProcess = fakeusb::initCount == 0;
    CKorvexDev first(kVid, kPid, 1, 0);
    CKorvexDev second(kVid, kPid, 1, 0);
    // The library is initialised by the first object of the process only:
    // here, or by an earlier test of this program.
    EXPECT_EQ(fakeusb::initCount, 1);
    if (firstOfProcess)
        EXPECT_THAT(fakeusb::Calls(), ElementsAre("init", "find_busses", "find_devices"));
    else
        EXPECT_THAT(fakeusb::Calls(), ::testing::IsEmpty());

    fakeusb::ClearCalls();
    // Zero ids make Open look for the ids given to the constructor.
    ASSERT_EQ(first.Open(0, 0), 1);
    EXPECT_EQ(first.IsOpened(), 1);
    // Device 1.2 on bus 1 wins over 2.1; the bus list is not rebuilt.
    EXPECT_THAT(fakeusb::Calls(), ElementsAre("find_devices", "get_busses", "open 1.2",
                                              "set_configuration 1.2 1", "claim_interface 1.2 0"));
}

TEST_F(DevicelibKorvex, OpenWithZeroIdsKeepsStoredConfigurationAndInterface) {
    CKorvexDev dev(kVid, kPid, 2, 3);
    fakeusb::ClearCalls();
    // The 9s are ignored together with the zero ids: configuration 2 and interface 3 from the
    // constructor reach the library.
    ASSERT_EQ(dev.Open(0, 0, 9, 9), 1);
    EXPECT_THAT(fakeusb::Calls(), ElementsAre("find_devices", "get_busses", "open 1.2",
                                              "set_configuration 1.2 2", "claim_interface 1.2 3"));
}

TEST_F(DevicelibKorvex, OpenOnAnOpenObjectClosesFirst) {
    CKorvexDev dev(kVid, kPid);
    ASSERT_EQ(dev.Open(0, 0), 1);
    fakeusb::ClearCalls();
    // Non-zero ids replace the stored ones, which IsMe confirms below.
    ASSERT_EQ(dev.Open(0x1234, 0x0001, 1, 0), 1);
    EXPECT_THAT(fakeusb::Calls(),
                ElementsAre("release_interface 1.2 0", "close 1.2", "find_devices", "get_busses",
                            "open 1.1", "set_configuration 1.1 1", "claim_interface 1.1 0"));
    EXPECT_EQ(dev.IsMe(0x1234, 0x0001), 1);
}

// The scripted results are negative errno values, as libusb-0.1 returns them: -1 reads "Operation
// not permitted" and -16 "Device or resource busy". Either way the handle must be closed again.
TEST_F(DevicelibKorvex, RefusedConfigurationOrInterfaceLeavesItClosed) {
    struct Case {
        int config, claim;
        const char* lastCall;
        const char* warning;
    } cases[] = {
        {-1, 0, "set_configuration 1.2 1",
         "system: cannot select configuration 1 of USB device 0138:0138 (1/1.2): Operation not "
         "permitted"},
        {0, -16, "claim_interface 1.2 0",
         "system: cannot claim interface 0 of USB device 0138:0138 (1/1.2): Device or resource "
         "busy"}};
    for (const Case& c : cases) {
        fakeusb::setConfigurationResult = c.config;
        fakeusb::claimInterfaceResult = c.claim;
        CKorvexDev dev(kVid, kPid);
        fakeusb::ClearCalls();
        devtest::CapturedLog log;
        EXPECT_EQ(dev.Open(0, 0), 0);
        EXPECT_EQ(dev.IsOpened(), 0);
        auto calls = fakeusb::Calls();
        // Guards the index of the last but one call below.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], c.lastCall);
        // The close follows the refused step directly: no interface was claimed, so none is
        // released.
        EXPECT_EQ(calls.back(), "close 1.2");
        // One line, saying the system refused, which device and why.
        EXPECT_THAT(log.Warnings(), ElementsAre(c.warning));
    }
}

TEST_F(DevicelibKorvex, AbsentDeviceFailsWithoutOpening) {
    // The second bus is empty, so the search also has to get past a bus without devices.
    fakeusb::Layout({{{0x1234, 0x0001}}, {}});
    CKorvexDev dev(kVid, kPid);
    fakeusb::ClearCalls();
    devtest::CapturedLog log;
    EXPECT_EQ(dev.Open(0, 0), 0);
    EXPECT_THAT(fakeusb::Calls(), ElementsAre("find_devices", "get_busses"));
    // No receiver plugged in is no failure: a debug line only.
    EXPECT_THAT(log.Warnings(), ::testing::IsEmpty());
    EXPECT_THAT(devtest::CapturedLog::Lines(), ElementsAre("D no USB device 0138:0138"));
}

TEST_F(DevicelibKorvex, ClosedObjectTransfersReturnMinusOneWithoutCallingLibusb) {
    CKorvexDev dev(kVid, kPid);
    char buf[64] = {};
    fakeusb::ClearCalls();
    EXPECT_EQ(dev.BulkRead(0x81, buf, 64, 100), -1);
    EXPECT_EQ(dev.BulkWrite(0x02, buf, 64, 100), -1);
    EXPECT_EQ(dev.InterruptRead(0x81, buf, 64, 100), -1);
    EXPECT_EQ(dev.InterruptWrite(0x02, buf, 64, 100), -1);
    dev.ResetEndPoint(0x02);
    dev.Reset();
    // Closing a closed object counts as success.
    EXPECT_EQ(dev.Close(), 1);
    EXPECT_TRUE(fakeusb::Calls().empty());
    // The ids are compared while closed as well.
    EXPECT_EQ(dev.IsMe(kVid, kPid), 1);
    EXPECT_EQ(dev.IsMe(kVid, 0x0139), 0);
}

TEST_F(DevicelibKorvex, ResetClosesTheHandle) {
    CKorvexDev dev(kVid, kPid);
    ASSERT_EQ(dev.Open(0, 0), 1);
    fakeusb::ClearCalls();
    // After the reset the interface is released and the handle closed, so the object has to be
    // opened again before further transfers.
    dev.Reset();
    EXPECT_EQ(dev.IsOpened(), 0);
    EXPECT_THAT(fakeusb::Calls(), ElementsAre("reset 1.2", "release_interface 1.2 0", "close 1.2"));
}

TEST_F(DevicelibKorvex, CloseWaitsForTheTransferInProgress) {
    CKorvexDev dev(kVid, kPid);
    ASSERT_EQ(dev.Open(0, 0), 1);
    // Armed after Open. The fake ignores the 100 ms timeout of the read, which therefore stays in
    // the library until ReleaseRead.
    fakeusb::HoldReads(true);
    std::thread reader([&] {
        char buf[64];
        dev.BulkRead(0x81, buf, 64, 100);
    });
    // Makes sure the reader is inside the library before the closer starts; otherwise Close could
    // win and there would be nothing to wait for.
    ASSERT_TRUE(fakeusb::WaitReadEntered(2000));
    // Drops the calls made by Open. The held read is not lost with them, because it is logged only
    // after its release.
    fakeusb::ClearCalls();
    std::thread closer([&] { dev.Close(); });
    // Time for the closer to reach Close; one that did not wait would have logged its release by
    // now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The handle is still in use: nothing may be released yet.
    EXPECT_TRUE(fakeusb::Calls().empty());
    fakeusb::ReleaseRead();
    reader.join();
    closer.join();
    EXPECT_THAT(fakeusb::Calls(),
                ElementsAre("bulk_read 1.2 129", "release_interface 1.2 0", "close 1.2"));
    char buf[64];
    EXPECT_EQ(dev.BulkRead(0x81, buf, 64, 100), -1);
}

} // namespace
