#include "app/DriverInstall.h"
#include "app/CIniFile.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace pavix;

namespace {

QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class UsbStep : public ::testing::Test {
  protected:
    void SetUp() override {
        QDir(m_dir.path()).mkpath("UsbDriver");
        QDir(m_dir.path()).mkpath("rules");
        m_config.SetPathName(m_dir.filePath("config.ini"));
    }
    void Ship() {
        QFile f(m_dir.filePath(QString("UsbDriver/") + kReceiverRuleFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("anything");
    }
    QString Installed() const { return m_dir.filePath(QString("rules/") + kReceiverRuleFile); }
    int Run() {
        return InstallUsbDriver(m_config, m_dir.filePath("UsbDriver"), m_dir.filePath("rules"));
    }

    QTemporaryDir m_dir;
    CIniFile m_config;
};

} // namespace

TEST_F(UsbStep, FirstStartInstallsRuleOnceAndRecordsIt) {
    Ship();
    EXPECT_TRUE(Run());
    EXPECT_EQ(ReadText(Installed()), ReceiverRuleText());
    EXPECT_EQ(m_config.GetBool("Misc", "DriverInstalled", 0), 1);
    QFile::remove(Installed());
    EXPECT_FALSE(Run()); // recorded: the second start does nothing
    EXPECT_FALSE(QFile::exists(Installed()));
}

TEST_F(UsbStep, WithoutShippedRuleTriesAgainNextStart) {
    EXPECT_FALSE(Run());
    EXPECT_EQ(m_config.GetBool("Misc", "DriverInstalled", 0), 0);
    EXPECT_FALSE(QFile::exists(Installed()));
    Ship();
    EXPECT_TRUE(Run());
    EXPECT_TRUE(QFile::exists(Installed()));
}

TEST_F(UsbStep, UnwritableRulesFolderIsHarmlessAndStillRecorded) {
    Ship();
    EXPECT_TRUE(InstallUsbDriver(m_config, m_dir.filePath("UsbDriver"), m_dir.filePath("none")));
    EXPECT_FALSE(QDir(m_dir.filePath("none")).exists());
    EXPECT_EQ(m_config.GetBool("Misc", "DriverInstalled", 0), 1);
}

TEST(UsbRule, ShippedFileIsTheRuleTheProgramWrites) {
    const QString source = QStringLiteral(PAVIX_SOURCE_ROOT);
    EXPECT_EQ(ReadText(source + "/resources/UsbDriver/" + kReceiverRuleFile), ReceiverRuleText());
    EXPECT_TRUE(ReceiverRuleText().contains("ATTR{idVendor}==\"0138\", ATTR{idProduct}==\"0138\""));
}

TEST(VideoStep, MessagesOnlyInEditionSixAfterAFirstInstall) {
    struct Case {
        int edition;
        bool before, after;
        std::vector<std::pair<unsigned, unsigned>> shown;
    } cases[] = {
        {6, false, true, {{136, MB_ICONINFORMATION}, {137, MB_ICONINFORMATION}}},
        {6, false, false, {{136, MB_ICONINFORMATION}, {138, MB_ICONERROR}}},
        {6, true, true, {}},
        {10, false, true, {}},
        {10, false, false, {}},
    };
    for (const Case& c : cases) {
        bool installed = c.before;
        std::vector<std::pair<QString, int>> installs;
        std::vector<std::pair<unsigned, unsigned>> shown;
        VideoDriverEngine engine{[&] { return int(installed); },
                                 [&](const QString& folder, int seconds) {
                                     installs.emplace_back(folder, seconds);
                                     installed = c.after;
                                     return int(installed);
                                 }};
        InstallVideoDriver(engine, "/opt/pavix", c.edition,
                           [&](unsigned id, unsigned style) { shown.emplace_back(id, style); });
        // The engine is asked at every start, present or not.
        ASSERT_EQ(installs.size(), 1u);
        EXPECT_EQ(installs[0].first, "/opt/pavix/VideoDriver");
        EXPECT_EQ(installs[0].second, 180);
        EXPECT_EQ(shown, c.shown) << "edition " << c.edition << " before " << c.before;
    }
}
