#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pavix::ApplyProfileWrite;
using pavix::ReadProfileValue;
using pavix::WriteProfileValue;

QString WriteText(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

QByteArray ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ReadCase {
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // null: missing
};

TEST(PrivateProfile, ReadsByTheProfileRules) {
    const ReadCase cases[] = {
        {"[Setting]\nLeftCtrl=1\n", "Setting", "LeftCtrl", "1"},
        {"[setting]\nleftctrl=yes\n", "SETTING", "LEFTCTRL", "yes"}, // case-insensitive
        {"[ Setting ]\n  Key  =   spaced value  \r\n", "Setting", "Key", "spaced value"},
        {"[Setting]\nKey=\n", "Setting", "Key", ""}, // present but empty
        {"[Other]\nKey=1\n", "Setting", "Key", nullptr},
        {"Key=1\n[Setting]\n", "Setting", "Key", nullptr}, // outside any section
        {"[Setting]\nKey=first\n[Setting]\nKey=second\n", "Setting", "Key", "first"},
        {"[Setting]\n;Key=commented\nKey=real\n", "Setting", "Key", "real"},
        {"[Setting]\nKey=a=b\n", "Setting", "Key", "a=b"},
        {"[Setting]\nKey=1", "Setting", "Key", "1"}, // no final newline
        {"\x01\xff\xfe garbage \0\n[Setting\n=x\n", "Setting", "Key", nullptr},
    };
    QTemporaryDir dir;
    for (const ReadCase& c : cases) {
        const QString path = WriteText(dir, QByteArray(c.text));
        const auto value =
            ReadProfileValue(path, QString::fromLatin1(c.section), QString::fromLatin1(c.key));
        if (c.expected) {
            ASSERT_TRUE(value.has_value()) << c.text;
            EXPECT_EQ(*value, QString::fromLatin1(c.expected)) << c.text;
        } else {
            EXPECT_FALSE(value.has_value()) << c.text;
        }
    }
    EXPECT_FALSE(ReadProfileValue(dir.filePath(QStringLiteral("none.ini")), QStringLiteral("S"),
                                  QStringLiteral("K")));
}

TEST(PrivateProfile, ReadsLongValuesWhole) {
    QTemporaryDir dir;
    const QByteArray longValue(5000, 'v');
    const QString path = WriteText(dir, "[S]\nK=" + longValue + "\n");
    EXPECT_EQ(ReadProfileValue(path, QStringLiteral("S"), QStringLiteral("K"))->size(), 5000);
}

struct WriteCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(PrivateProfile, WriteChangesOnlyItsLine) {
    const WriteCase cases[] = {
        // replace in place, comments and unknown keys kept byte for byte
        {"; top\n[Setting]\nA = 1 ; x\nKey=old\n  # odd line\n[Misc]\nKey=misc\n", "setting", "KEY",
         "new", "; top\n[Setting]\nA = 1 ; x\nKEY=new\n  # odd line\n[Misc]\nKey=misc\n"},
        // line endings of the file are kept
        {"[S]\r\nK=1\r\nL=2\r\n", "S", "K", "3", "[S]\r\nK=3\r\nL=2\r\n"},
        // new key goes after the section's last line, before blank lines
        {"[S]\nA=1\n\n[T]\nB=2\n", "S", "C", "3", "[S]\nA=1\nC=3\n\n[T]\nB=2\n"},
        {"[S]\r\nA=1\r\n", "S", "C", "3", "[S]\r\nA=1\r\nC=3\r\n"},
        // new section at the end; a missing final newline is supplied
        {"[S]\nA=1", "T", "B", "2", "[S]\nA=1\n[T]\nB=2\n"},
        {"", "Setting", "Channel1", "6", "[Setting]\nChannel1=6\n"},
        {"[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(ApplyProfileWrite(c.before, QString::fromLatin1(c.section),
                                    QString::fromLatin1(c.key), QString::fromLatin1(c.value)),
                  QByteArray(c.after))
            << c.before;
    }
}

TEST(PrivateProfile, WriteCreatesTheFileAndFailsQuietlyWithoutAFolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.ini"));
    EXPECT_TRUE(
        WriteProfileValue(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")));
    EXPECT_EQ(ReadText(path), QByteArray("[S]\nK=V\n"));

    EXPECT_FALSE(WriteProfileValue(dir.filePath(QStringLiteral("missing/x.ini")),
                                   QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")));
    EXPECT_FALSE(WriteProfileValue(path, QString(), QStringLiteral("K"), QStringLiteral("V")));
    EXPECT_EQ(ReadText(path), QByteArray("[S]\nK=V\n"));
}

// An immutable file refuses the final rename (needs root and a file system
// with the flag, else skipped): the old file stays and no temporary is left.
TEST(PrivateProfile, FailedRenameKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = WriteText(dir, "[S]\nK=old\n");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        ::ioctl(fd, FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "cannot mark the file immutable here";
    }
    const bool written =
        WriteProfileValue(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(path), QByteArray("[S]\nK=old\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.ini")});
}

// A writer killed at any moment leaves either the old or the new file, whole.
TEST(PrivateProfile, KilledWriterLeavesAWholeFile) {
    QTemporaryDir dir;
    const QByteArray tail = "[Tail]\nKeep=this line\n";
    const QByteArray big(300000, 'a');
    const QString path = WriteText(dir, "[Setting]\nBig=" + big + "\n" + tail);

    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                const QByteArray v(300000 + (i % 7) * 1000, static_cast<char>('b' + i % 20));
                WriteProfileValue(path, QStringLiteral("Setting"), QStringLiteral("Big"),
                                  QString::fromLatin1(v));
            }
        }
        ::usleep(2000 + round * 3000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const QByteArray text = ReadText(path);
        ASSERT_TRUE(text.endsWith(tail)) << "round " << round;
        const auto value = ReadProfileValue(path, QStringLiteral("Setting"), QStringLiteral("Big"));
        ASSERT_TRUE(value.has_value());
        ASSERT_GE(value->size(), 300000);
        EXPECT_EQ(value->count(value->at(0)), value->size()) << "mixed content, round " << round;
    }
}

} // namespace
