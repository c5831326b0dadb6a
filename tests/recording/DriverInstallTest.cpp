/*
 * Runs the USB rule installation inside a temporary directory, so the shipped folder, the target
 * folder and the ini file are all throwaway paths. The fixture passes them to InstallUsbDriver
 * through Run, and the tests then read back its two lasting effects: the rule file and the
 * DriverInstalled flag. The remaining tests build a small imitation of the sysfs device tree for
 * the bus check and compare the shipped rule file with the text the program generates.
 */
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

// A file that cannot be opened reads as an empty string, so a missing rule fails the text
// comparison instead of needing its own check.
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
    // The content is deliberately not the rule text: the first test expects ReceiverRuleText() in
    // the target, which shows that the installed text does not come from this file.
    void Ship() {
        QFile f(m_dir.filePath(QString("UsbDriver/") + kReceiverRuleFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("anything");
    }
    QString Installed() const { return m_dir.filePath(QString("rules/") + kReceiverRuleFile); }
    int Run(const QString& rules = "rules", const QString& packaged = QString()) {
        // An empty packaged name must stay a null string, because filePath("") would give the
        // temporary directory itself, a path that exists.
        return InstallUsbDriver(m_config, m_dir.filePath("UsbDriver"), m_dir.filePath(rules),
                                packaged.isEmpty() ? QString() : m_dir.filePath(packaged));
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
    // With the installed file gone, a second run that installed again would put it back and be
    // noticed below.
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

TEST_F(UsbStep, IsDoneOnlyOnceTheRuleIsInPlace) {
    Ship();
    // A folder we may not write: nothing written, nothing recorded, so a
    // later start (as administrator) tries again.
    EXPECT_FALSE(Run("none"));
    EXPECT_FALSE(QDir(m_dir.filePath("none")).exists());
    EXPECT_EQ(m_config.GetBool("Misc", "DriverInstalled", 0), 0);

    // A package's rule counts as in place; nothing is written to the folder.
    QFile packaged(m_dir.filePath("70-pavix.rules"));
    ASSERT_TRUE(packaged.open(QIODevice::WriteOnly));
    // The packaged file is left empty, so its presence alone has to satisfy the installer.
    packaged.close();
    EXPECT_TRUE(Run("none", "70-pavix.rules"));
    EXPECT_FALSE(QDir(m_dir.filePath("none")).exists());
    EXPECT_EQ(m_config.GetBool("Misc", "DriverInstalled", 0), 1);
}

TEST(UsbRule, AReceiverOnTheBusIsFoundInSysfs) {
    QTemporaryDir sys;
    auto device = [&](const char* name, const char* vendor, const char* product) {
        QDir(sys.path()).mkpath(name);
        for (auto [attr, value] :
             {std::pair{"idVendor", vendor}, std::pair{"idProduct", product}}) {
            QFile f(sys.filePath(QString(name) + '/' + attr));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Attribute files in sysfs end with a newline, so the lookup has to match "0138\n" as
            // 0138.
            f.write(QByteArray(value) + '\n');
        }
    };
    // The first device has other ids and must not match; adding the second, 0138:0138, turns the
    // result to true.
    device("1-1", "046d", "c52b");
    EXPECT_FALSE(ReceiverPresentOnBus(sys.path()));
    device("1-2", "0138", "0138");
    EXPECT_TRUE(ReceiverPresentOnBus(sys.path()));
    EXPECT_TRUE(ReceiverAccessAdvice("/opt/pavix/UsbDriver").contains("sudo cp"));
}

TEST(UsbRule, ShippedFileIsTheRuleTheProgramWrites) {
    const QString source = QStringLiteral(PAVIX_SOURCE_ROOT);
    EXPECT_EQ(ReadText(source + "/resources/UsbDriver/" + kReceiverRuleFile), ReceiverRuleText());
    EXPECT_TRUE(ReceiverRuleText().contains("ATTR{idVendor}==\"0138\", ATTR{idProduct}==\"0138\""));
}
