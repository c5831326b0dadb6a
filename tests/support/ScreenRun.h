#pragma once
// Runs cases of the current test program again in a child process whose
// (offscreen) screen has a given size in device pixels and a given Qt scale
// factor, so that a case can meet a real screen of that size and pixel
// ratio. Cases run this way read the screen they are on, pass on any, and
// call ReportScreen so that the parent knows where they ran.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

namespace pavix::test {

struct ScreenRunResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

inline ScreenRunResult RunCasesOnScreen(const QString& filter, QSize pixels, qreal scale) {
    ScreenRunResult result;
    QTemporaryDir dir;
    if (!dir.isValid())
        return result;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return result;
    file.write(QStringLiteral(R"({"screens": [{"name": "Fit", "x": 0, "y": 0, "width": %1,
        "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(pixels.width())
                   .arg(pixels.height())
                   .toUtf8());
    file.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {QStringLiteral("--gtest_filter=") + filter});
    result.finished = child.waitForFinished(60000);
    result.exitCode = child.exitCode();
    result.output = QString::fromLocal8Bit(child.readAll());
    return result;
}

// What a case run on a screen prints of it, for the parent to see where it ran.
inline QString ScreenLine(QSize logical, qreal dpr) {
    return QStringLiteral("screen %1 x %2 at pixel ratio %3")
        .arg(logical.width())
        .arg(logical.height())
        .arg(dpr);
}

inline void ReportScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen)
        std::printf("%s\n", qPrintable(ScreenLine(screen->size(), screen->devicePixelRatio())));
}

// The cases of filter pass on a screen of pixels at scale (and really ran there).
inline void ExpectCasesPassOnScreen(const QString& filter, QSize pixels, qreal scale) {
    SCOPED_TRACE(testing::Message()
                 << pixels.width() << " x " << pixels.height() << " at " << scale * 100 << " %");
    const ScreenRunResult run = RunCasesOnScreen(filter, pixels, scale);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(ScreenLine((QSizeF(pixels) / scale).toSize(), scale)))
        << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ]")) &&
                !run.output.contains(QStringLiteral("[  PASSED  ] 0 tests")))
        << run.output.toStdString();
}

struct TestScreen {
    QSize pixels;
    qreal scale;
};

inline void ExpectCasesPassOnScreens(const QString& filter,
                                     std::initializer_list<TestScreen> screens) {
    for (const TestScreen& screen : screens)
        ExpectCasesPassOnScreen(filter, screen.pixels, screen.scale);
}

} // namespace pavix::test
