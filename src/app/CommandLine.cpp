/*
 * Turns the program's arguments into at most one request for the running copy and sends it.
 * HandleCommandLine parses the arguments, answers help and version itself, then builds a
 * RemoteRequest and passes it to SendRemoteRequest. It returns -1 when the arguments ask for
 * nothing, 0 when the work is done, 1 when the request could not be handed over and 2 for wrong
 * usage. It runs before an application object exists, so it uses the parser's parse() and reports
 * errors on its own.
 */
#include "app/CommandLine.h"

#include "app/RemoteCommand.h"
#include "overlay/IOverlay.h"
#include "platform/CommandIds.h"
#include "platform/PlatformLog.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <utility>

#ifndef PAVIX_VERSION
// Used when the build sets no version. It has to be a string literal, because it is printed with
// %s.
#define PAVIX_VERSION "0"
#endif

namespace {

// Holds the parser together with its options, so that the same option objects serve for declaring
// and for asking. The options are member initialisers and therefore complete before the
// constructor body adds them; the parser stores copies and finds them again by name.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and exit.")};
    // Each arg() fills the lowest-numbered marker left, so the order of the calls must follow the
    // numbers in the text. %10 counts as one marker and not as %1 followed by a zero.
    QCommandLineOption command{
        QStringLiteral("command"),
        QStringLiteral("Run command ID in the running copy: %1 screen calibration, %2 touch "
                       "board calibration, %3 channel, %4 recording settings, %5 help (the "
                       "manual), %6 about, %7 exit, %8 start recording, %9 stop recording, %10 "
                       "overlay, %11 the companion, %12-%13 the HideFlash, HideTool, LeftCtrl "
                       "and SimulateRight switches. Exits with 0 once the running copy has "
                       "taken the command, else with 1 and the reason.")
            .arg(pavix::ID_SCREEN_CALIBRATION)
            .arg(pavix::ID_BOARD_CALIBRATION)
            .arg(pavix::ID_CHANNEL)
            .arg(pavix::ID_RECORDING_SETTINGS)
            .arg(pavix::ID_HELP)
            .arg(pavix::ID_APP_ABOUT)
            .arg(pavix::ID_APP_EXIT)
            .arg(pavix::ID_START_RECORDING)
            .arg(pavix::ID_STOP_RECORDING)
            .arg(pavix::ID_SHOW_OVERLAY)
            .arg(pavix::ID_RUN_COMPANION)
            .arg(pavix::ID_HIDE_FLASH)
            .arg(pavix::ID_SIMULATE_RIGHT),
        QStringLiteral("ID")};
    QCommandLineOption letter{
        QStringLiteral("overlay-letter"),
        QStringLiteral("Send letter C to the overlay: W red pen, E blue pen, R colour pencil, T "
                       "eraser, Y magnifier, U focus lamp, I blank screen, O curtain, Q "
                       "whiteboard, P clock, A recording, D save as JPEG, S parameters."),
        QStringLiteral("C")};
    QCommandLineOption overlayCommand{
        QStringLiteral("overlay-command"),
        QStringLiteral("Send command N to the overlay, %1 (whiteboard) to %2, %3 (live ink on "
                       "or off), %4 (live ink: drawing or pointing through it), %5 (laser "
                       "pointer on or off), %6 line, %7 arrow, %8 rectangle, %9 ellipse or %10 "
                       "text note (drag a shape, Shift keeps it straight or regular; click for "
                       "a note, type, Enter ends it).")
            .arg(pavix::overlay::OVERLAY_WHITEBOARD)
            .arg(pavix::overlay::OVERLAY_PARAMETER_SETTING)
            .arg(pavix::overlay::OVERLAY_LIVE_INK)
            .arg(pavix::overlay::OVERLAY_LIVE_INK_STATE)
            .arg(pavix::overlay::OVERLAY_LASER)
            .arg(pavix::overlay::OVERLAY_LINE)
            .arg(pavix::overlay::OVERLAY_ARROW)
            .arg(pavix::overlay::OVERLAY_RECTANGLE)
            .arg(pavix::overlay::OVERLAY_ELLIPSE)
            .arg(pavix::overlay::OVERLAY_TEXT),
        QStringLiteral("N")};
    QCommandLineOption savePages{
        QStringLiteral("save-pages"),
        QStringLiteral("Save every whiteboard page of the running copy into one PDF at FILE, "
                       "one page each at the screen's size. Prints the file's path and exits "
                       "with 0, else exits with 1 and the reason."),
        QStringLiteral("FILE")};

    CommandLine() {
        parser.setApplicationDescription(
            QStringLiteral("Pavix, the desktop companion of a wireless pen tablet.\n"
                           "With an option below it hands one request to the running copy."));
        parser.addOptions({help, version, command, letter, overlayCommand, savePages});
        // "-display" is one unknown option, not the letters d, i, s, p, l, a, y.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }
};

// The options Qt itself would take from the command line (the X11 ones and
// the toolkit's own). We take none of them: the environment chooses the
// display and platform.
bool IsQtOption(const QString& name) {
    // Names stand here without dashes, as the parser reports them, and must match exactly,
    // including case.
    static const QStringList kQtOptions = {QStringLiteral("display"),
                                           QStringLiteral("geometry"),
                                           QStringLiteral("title"),
                                           QStringLiteral("name"),
                                           QStringLiteral("visual"),
                                           QStringLiteral("ncols"),
                                           QStringLiteral("cmap"),
                                           QStringLiteral("im"),
                                           QStringLiteral("sync"),
                                           QStringLiteral("nograb"),
                                           QStringLiteral("dograb"),
                                           QStringLiteral("platform"),
                                           QStringLiteral("platformpluginpath"),
                                           QStringLiteral("platformtheme"),
                                           QStringLiteral("plugin"),
                                           QStringLiteral("qwindowgeometry"),
                                           QStringLiteral("qwindowicon"),
                                           QStringLiteral("qwindowtitle"),
                                           QStringLiteral("reverse"),
                                           QStringLiteral("session"),
                                           QStringLiteral("style"),
                                           QStringLiteral("stylesheet"),
                                           QStringLiteral("widgetcount"),
                                           QStringLiteral("qmljsdebugger")};
    return kQtOptions.contains(name);
}

QString ParseError(const CommandLine& line) {
    // With "-display :0" the parser reports the unknown name "display", and the user is told to
    // set the environment instead. Other mistakes, such as a missing value, get the parser's own
    // text.
    for (const QString& name : line.parser.unknownOptionNames()) {
        if (IsQtOption(name))
            return QStringLiteral("Qt's X11 and toolkit options such as -%1 are not taken; set "
                                  "DISPLAY (or QT_QPA_PLATFORM) in the environment instead")
                .arg(name);
    }
    return line.parser.errorText();
}

// No application object exists yet, so the parser cannot know our name.
QByteArray HelpText(const CommandLine& line) {
    QString text = line.parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("pavix"));
    return text.toLocal8Bit();
}

int Usage(const CommandLine& line) {
    // Help after a mistake goes to standard error with exit code 2, while help that was asked for
    // goes to standard output with 0.
    std::fprintf(stderr, "%s", HelpText(line).constData());
    return 2;
}

int BadUsage(const CommandLine& line, const QString& why) {
    // The reason comes first and the help text follows it.
    qCWarning(lcPavix, "%s", qUtf8Printable(why));
    return Usage(line);
}

} // namespace

int pavix::HandleCommandLine(int argc, char** argv) {
    QStringList args;
    // argv[0] stays in the list because parse() skips the first entry as the program name.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CommandLine line;
    // parse() only reports failure, whereas process() would print and end the program by itself.
    if (!line.parser.parse(args))
        return BadUsage(line, ParseError(line));
    // This comes before the help check, so "--help foo" is a usage error and returns 2.
    if (!line.parser.positionalArguments().isEmpty())
        return BadUsage(line, QStringLiteral("unexpected argument '%1'")
                                  .arg(line.parser.positionalArguments().first()));
    // Help and version win over a request given beside them: "--help --command 5" prints the help
    // and sends nothing.
    if (line.parser.isSet(line.help)) {
        std::printf("%s", HelpText(line).constData());
        return 0;
    }
    if (line.parser.isSet(line.version)) {
        std::printf("pavix %s\n", PAVIX_VERSION);
        return 0;
    }

    // One request per call, and nothing else beside it.
    const std::pair<const QCommandLineOption*, const char*> requests[] = {
        {&line.command, "command"},
        {&line.letter, "overlay-letter"},
        {&line.overlayCommand, "overlay-command"},
        {&line.savePages, "save-pages"}};
    const char* verb = nullptr;
    QStringList values;
    int given = 0;
    // Each name serves as the first word of the line given to ParseRemoteLine, so it has to be
    // spelt as that function expects. If several options are set the last one stays in verb and
    // values, which does no harm since the count refuses them below.
    for (const auto& [option, name] : requests) {
        if (!line.parser.isSet(*option))
            continue;
        ++given;
        verb = name;
        values = line.parser.values(*option);
    }
    // No request at all: -1 cannot be mistaken for an exit code of this function, so the caller
    // can tell it from a finished call.
    if (given == 0)
        return -1;
    // given catches two different options, values.size() the same one repeated: "--command 1
    // --command 2" counts as one option with two values. Past this line verb is set and values
    // holds one entry.
    if (given != 1 || values.size() != 1)
        return Usage(line);
    const bool savePages = std::strcmp(verb, "save-pages") == 0;
    // An empty name is refused here, before it could be made into a path.
    if (savePages && values.first().isEmpty())
        return Usage(line);
    // The running copy works in its own folder: it gets the file's full path.
    const pavix::RemoteRequest request =
        savePages ? pavix::RemoteRequest{pavix::RemoteRequest::SavePages, 0,
                                         QFileInfo(values.first()).absoluteFilePath()}
                  : pavix::ParseRemoteLine(QByteArray(verb) + ' ' + values.first().toLocal8Bit());
    // Covers a value that ParseRemoteLine cannot turn into a request.
    if (request.kind == pavix::RemoteRequest::Invalid)
        return Usage(line);
    // A well-formed number can still be none of the overlay's commands. Checking it here names the
    // number to the user, and nothing is sent.
    if (request.kind == pavix::RemoteRequest::OverlayCommand &&
        !pavix::IsOverlayNumber(request.value))
        return BadUsage(line, QStringLiteral("the overlay has no command %1").arg(request.value));
    QString error;
    // A failed hand-over returns 1 and prints the reason without the help text, since the
    // arguments themselves were in order.
    if (!pavix::SendRemoteRequest(request, &error)) {
        qCWarning(lcPavix, "%s", qUtf8Printable(error));
        return 1;
    }
    // The path is printed only after the request went through, so a script can read it from
    // standard output. It is the full path, not the name as typed.
    if (savePages)
        std::printf("%s\n", qPrintable(request.path));
    return 0;
}
