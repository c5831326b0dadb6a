#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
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
        // a byte-order mark is not part of the first section's name
        {"\xEF\xBB\xBF[Setting]\r\nLeftCtrl=0\r\n", "Setting", "LeftCtrl", "0"},
        {"\xEF\xBB\xBFKey=1\n[Setting]\n", "Setting", "Key", nullptr},
        // matching quotes go, and only they
        {"[S]\nK=\"  quoted value \"\n", "S", "K", "  quoted value "},
        {"[S]\nK= 'single' \n", "S", "K", "single"},
        {"[S]\nK=\"\"\n", "S", "K", ""},
        {"[S]\nK=\"\n", "S", "K", "\""},
        {"[S]\nK=\"mixed'\n", "S", "K", "\"mixed'"},
        {"[S]\nK=\"a\" and \"b\"\n", "S", "K", "a\" and \"b"},
        {"[S]\nK=in \"middle\"\n", "S", "K", "in \"middle\""},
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
         "new", "; top\n[Setting]\nA = 1 ; x\nKey=new\n  # odd line\n[Misc]\nKey=misc\n"},
        // the key keeps its spelling and indent in the file; the value is replaced whole
        {"[S]\n  LeftCtrl = \"1\"\n", "s", "LEFTCTRL", "0", "[S]\n  LeftCtrl=0\n"},
        // line endings of the file are kept
        {"[S]\r\nK=1\r\nL=2\r\n", "S", "K", "3", "[S]\r\nK=3\r\nL=2\r\n"},
        // new key goes after the section's last line, before blank lines
        {"[S]\nA=1\n\n[T]\nB=2\n", "S", "C", "3", "[S]\nA=1\nC=3\n\n[T]\nB=2\n"},
        {"[S]\r\nA=1\r\n", "S", "C", "3", "[S]\r\nA=1\r\nC=3\r\n"},
        // new section at the end; a missing final newline is supplied
        {"[S]\nA=1", "T", "B", "2", "[S]\nA=1\n[T]\nB=2\n"},
        {"", "Setting", "Channel1", "6", "[Setting]\nChannel1=6\n"},
        {"[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
        // a byte-order mark stays where it is, in every kind of write
        {"\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "2", "\xEF\xBB\xBF[S]\r\nK=2\r\n"},
        {"\xEF\xBB\xBF[S]\nK=1\n", "S", "L", "2", "\xEF\xBB\xBF[S]\nK=1\nL=2\n"},
        {"\xEF\xBB\xBF", "S", "K", "1", "\xEF\xBB\xBF[S]\nK=1\n"},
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

// Writes that would go through a link, into something that is not a file
// or into another user's file are refused and leave everything as it was.
TEST(PrivateProfile, WriteRefusesLinksAndForeignFiles) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.ini"));
    const QByteArray original = "[S]\nK=target\n";
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(original);
    t.close();

    const QString link = dir.filePath(QStringLiteral("config.ini"));
    ASSERT_TRUE(QFile::link(target, link));
    pavix::ProfileWriteStatus status;
    EXPECT_FALSE(WriteProfileValue(link, QStringLiteral("S"), QStringLiteral("K"),
                                   QStringLiteral("new"), &status));
    EXPECT_TRUE(status.refused);
    EXPECT_FALSE(status.message.isEmpty());
    EXPECT_EQ(ReadText(target), original);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    status = {};
    EXPECT_FALSE(WriteProfileValue(folder, QStringLiteral("S"), QStringLiteral("K"),
                                   QStringLiteral("v"), &status));
    EXPECT_TRUE(status.refused);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // Only root can give a file away; as root, a file of another user is
    // exactly what must not become root's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        status = {};
        EXPECT_FALSE(WriteProfileValue(target, QStringLiteral("S"), QStringLiteral("K"),
                                       QStringLiteral("new"), &status));
        EXPECT_TRUE(status.refused);
        EXPECT_EQ(ReadText(target), original);
        EXPECT_EQ(QFileInfo(target).ownerId(), 65534u);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
        << "no temporary file is left";
}

// A name or value with a line break would add lines of its own to the file.
TEST(PrivateProfile, WriteRejectsWhatWouldBreakTheLines) {
    QTemporaryDir dir;
    const QString path = WriteText(dir, "[S]\nK=1\n");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "K", "2\n[Misc]\nDriverInstalled=1"},
        {"S", "K", "2\r"},
        {"S", "K=x", "2"},
        {"S", "[T]", "2"},
        {"S", ";K", "2"},
        {"S]x", "K", "2"},
        {"S\nT", "K", "2"},
    };
    for (const auto& c : cases) {
        pavix::ProfileWriteStatus status;
        EXPECT_FALSE(WriteProfileValue(path, QString::fromLatin1(c.section),
                                       QString::fromLatin1(c.key), QString::fromLatin1(c.value),
                                       &status))
            << c.section << ' ' << c.key << ' ' << c.value;
        EXPECT_FALSE(status.refused);
    }
    EXPECT_EQ(ReadText(path), QByteArray("[S]\nK=1\n"));
}

// A rewrite keeps the file's mode.
TEST(PrivateProfile, WriteKeepsTheFileMode) {
    QTemporaryDir dir;
    const QString path = WriteText(dir, "[S]\nK=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(
        WriteProfileValue(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(path), QByteArray("[S]\nK=2\n"));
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

// A FIFO in the settings file's place must not hold the start in open():
// it reads as missing at once, and a write to it is refused.
TEST(PrivateProfile, AFifoReadsAsMissingWithoutWaiting) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    auto read = std::async(std::launch::async, [&] {
        return ReadProfileValue(path, QStringLiteral("Setting"), QStringLiteral("LeftCtrl"));
    });
    const bool waited = read.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
    if (waited) { // release a reader stuck in open, so the test can end
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_FALSE(waited) << "the read waited for a writer";
    EXPECT_EQ(read.get(), std::nullopt);

    pavix::ProfileWriteStatus status;
    EXPECT_FALSE(WriteProfileValue(path, QStringLiteral("S"), QStringLiteral("K"),
                                   QStringLiteral("v"), &status));
    EXPECT_TRUE(status.refused);
}

// Only old temporary files of that settings file that no writer holds go.
TEST(PrivateProfile, SweepRemovesOnlyWhatAKilledWriterLeft) {
    QTemporaryDir dir;
    const QString path = WriteText(dir, "[S]\nK=v\n");
    const auto make = [&](const char* name, bool old) {
        const QString file = dir.filePath(QLatin1String(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nK=half");
        f.close();
        if (old) {
            const timeval past[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            EXPECT_EQ(::utimes(QFile::encodeName(file).constData(), past), 0);
        }
        return file;
    };
    const QString left = make(".config.ini.tmp1x2y3z", true);
    const QString fresh = make(".config.ini.tmpabc", false);
    const QString held = make(".config.ini.tmpheld", true);
    const QString other = make(".other.ini.tmp123", true);
    const QString notOurs = make(".config.ini.tmpBAK", true);
    const int writer = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0); // a writer still at work

    EXPECT_EQ(pavix::SweepStaleProfileTemporaries(path, 60), 1);
    EXPECT_FALSE(QFileInfo::exists(left));
    for (const QString& kept : {fresh, held, other, notOurs, path})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    ::close(writer);
    EXPECT_EQ(pavix::SweepStaleProfileTemporaries(path, 60), 1); // its writer is gone now
    EXPECT_EQ(ReadText(path), QByteArray("[S]\nK=v\n"));
}

} // namespace
