// The numbers behind the names that others rely on: other programs post the
// hidden window's commands (`pavix --command N`), the receiver sends the
// report kinds. A renumbered name would break them silently.
#include "platform/CommandIds.h"
#include "receiver/ReportKind.h"

#include <gtest/gtest.h>

namespace pavix {
namespace {

TEST(IdValues, CommandsOtherProgramsPost) {
    const struct {
        unsigned id, value;
    } cases[] = {
        {ID_RUN_TOOLBAR, 32770},       {ID_SCREEN_CALIBRATION, 32779}, {ID_START_RECORDING, 32783},
        {ID_STOP_RECORDING, 32785},    {ID_SHOW_OVERLAY, 32786},       {ID_RUN_COMPANION, 32788},
        {ID_BOARD_CALIBRATION, 32857}, {ID_HIDE_FLASH, 32859},         {ID_HIDE_TOOL, 32860},
        {ID_LEFT_CTRL, 32861},         {ID_SIMULATE_RIGHT, 32862},     {ID_CHANNEL, 32863},
        {ID_APP_EXIT, 40002},          {ID_APP_ABOUT, 40004},          {ID_HELP, 57670},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id, c.value);
}

TEST(IdValues, ReportKindsTheReceiverSends) {
    const struct {
        ReportKind kind;
        int value;
    } cases[] = {
        {ReportKind::CommandReply, 0}, {ReportKind::HotKeys, 1},       {ReportKind::PadTrack, 2},
        {ReportKind::Unused, 3},       {ReportKind::BoardTrack, 5},    {ReportKind::DeviceType, 15},
        {ReportKind::ScanHeader, 16},  {ReportKind::ScanBaseline, 17}, {ReportKind::ScanHalf, 18},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindByte(c.kind), c.value);
    EXPECT_EQ(kLastReportKind, 19);
    EXPECT_EQ(kCommandPacketType, 0);
}

} // namespace
} // namespace pavix
