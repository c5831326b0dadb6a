/*
 * Checks the tablet's logic without a window or an event loop: command text, the pen's range and
 * flags, the guard against its own Alt+F4, and the choice of pointer devices. Times and device
 * lists are passed in as plain values, so the results do not depend on the machine.
 */
#include "TabletModel.h"
#include "PointerDevices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tablet;

TEST(TabletPen, CommandsCarryIdPlaceAndFlags) {
    EXPECT_EQ(PenCommand(ReportKind::Pad, 0x80000001u, 12, 34, 3), "pad 0x80000001 12 34 3");
    EXPECT_EQ(PenCommand(ReportKind::Board, 0x1234u, 0, 3071, 0), "board 0x00001234 0 3071 0");
    // The key number appears on top of 0x4000 in hex: 14 is 0xe, giving 0x400e.
    EXPECT_EQ(KeyCommand(0x80000001u, 14), "key 0x80000001 0x400e");
    EXPECT_EQ(KeyCommand(0x80000001u, 3), "key 0x80000001 0x4003");
}

TEST(TabletPen, StaysInsideTheDeviceRange) {
    VirtualPen pen;
    pen.MoveBy(-1e6, 1e6);
    EXPECT_EQ(pen.X(), 0);
    EXPECT_EQ(pen.Y(), kMaxY);
    // MoveTo takes fractions of the range, so 1.5 and -0.5 are clamped to its ends, whereas MoveBy
    // takes steps scaled by kRelativeGain.
    pen.MoveTo(1.5, -0.5);
    EXPECT_EQ(pen.X(), kMaxX);
    EXPECT_EQ(pen.Y(), 0);
    pen.MoveTo(0.5, 0.25);
    pen.MoveBy(10, 0);
    EXPECT_EQ(pen.X(), int(std::lround(kMaxX * 0.5 + 10 * VirtualPen::kRelativeGain)));
    // An axis a device did not report, or garbage, leaves that axis alone.
    pen.MoveBy(NAN, 5);
    EXPECT_EQ(pen.X(), int(std::lround(kMaxX * 0.5 + 10 * VirtualPen::kRelativeGain)));
    pen.MoveTo(INFINITY, NAN);
    // The y step of 5 counted although its x was NaN, and the NaN y of the last MoveTo changed
    // nothing.
    EXPECT_EQ(pen.Y(), int(std::lround(kMaxY * 0.25 + 5 * VirtualPen::kRelativeGain)));
}

TEST(TabletPen, DragFlagGoesOnPadSamplesOnly) {
    VirtualPen pen;
    pen.MoveTo(0, 1);
    EXPECT_EQ(pen.Flags(ReportKind::Pad), 0);
    pen.SetDown(true);
    EXPECT_EQ(pen.Flags(ReportKind::Pad), kFlagPenDown);
    pen.SetDrag(true);
    EXPECT_EQ(pen.Flags(ReportKind::Pad), kFlagPenDown | kFlagDrag);
    EXPECT_EQ(pen.Flags(ReportKind::Board), kFlagPenDown); // bit 1 would switch the board off
    pen.SetDown(false);
    // Lifting the pen keeps the drag flag, so the flags are 2, not 0.
    EXPECT_EQ(pen.Sample(ReportKind::Pad, 7), "pad 0x00000007 0 3071 2");
}

TEST(TabletCloseGuard, RefusesACloseRightAfterItsOwnAltF4) {
    CloseGuard guard;
    EXPECT_FALSE(guard.RefuseClose(5000));
    guard.KeySent(3, 5000); // Up
    EXPECT_FALSE(guard.RefuseClose(5001));
    guard.KeySent(CloseGuard::kAltF4Key, 6000);
    EXPECT_TRUE(guard.RefuseClose(6000));
    // The guarded time includes its first millisecond and excludes the one at kGuardMs.
    EXPECT_TRUE(guard.RefuseClose(6000 + CloseGuard::kGuardMs - 1));
    EXPECT_FALSE(guard.RefuseClose(6000 + CloseGuard::kGuardMs));
}

TEST(TabletDevices, OnlyTheUsersOwnPointersCount) {
    // Rows 10 and 13 both contain "XTEST pointer", but only 10 ends with it and is dropped. Row 8
    // fails on its false, row 12 on its final 0.
    const std::vector<PointerDeviceInfo> devices = {
        {2, "Virtual core pointer", DeviceUse::MasterPointer, true, 2},
        {3, "Virtual core keyboard", DeviceUse::MasterKeyboard, true, 0},
        {4, "Virtual core XTEST pointer", DeviceUse::SlavePointer, true, 2},
        {5, "Virtual core XTEST keyboard", DeviceUse::SlaveKeyboard, true, 0},
        {6, "Logitech USB Optical Mouse", DeviceUse::SlavePointer, true, 4},
        {7, "SynPS/2 Synaptics TouchPad", DeviceUse::SlavePointer, true, 2},
        {8, "Unplugged Mouse", DeviceUse::SlavePointer, false, 2},
        {9, "Floating Mouse", DeviceUse::FloatingSlave, true, 2},
        {10, "second XTEST pointer", DeviceUse::SlavePointer, true, 2},
        {11, "Power Button", DeviceUse::SlaveKeyboard, true, 0},
        {12, "Consumer Control", DeviceUse::SlavePointer, true, 0},
        {13, "XTEST pointer tool", DeviceUse::SlavePointer, true, 2}, // not XTest's own name
    };
    EXPECT_EQ(PhysicalPointerIds(devices), (std::vector<int>{6, 7, 13}));
    // Picks the master pointer and the two XTEST devices; with no pointer of the user's own the
    // result is empty.
    EXPECT_TRUE(PhysicalPointerIds({devices[0], devices[2], devices[4 - 1]}).empty());
}

} // namespace
