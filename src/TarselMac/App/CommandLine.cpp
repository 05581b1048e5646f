/*
 * Scans the arguments once, left to right, and stops at the first one that settles the outcome:
 * help, version or an unknown option. Otherwise it returns nothing and the start goes on. answer()
 * only builds the texts and the status, so it can be called without a process; answerProcess()
 * decodes argv, calls it and prints the result. Neither needs a QApplication. The two name tables
 * decide whether the scan steps over one argument or two.
 */
#include "TarselMac/App/CommandLine.h"

#include "TarselMac/Window/TarselMacLaunchMode.h"

#include <QFileInfo>

#include <cstdio>

namespace TarselMac::CommandLine {

namespace {

// Qt's own options (with one dash or two, as Qt takes them): those that stand alone or carry their value
// after "=", and those that take the next argument as their value.
constexpr const char *qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};
// An option belongs here only if it takes a separate value: a stand-alone flag listed here would
// make the scan swallow the argument after it, so a following --help would go unanswered.
constexpr const char *qtOptionsWithValue[] = {"platform",
                                              "platformpluginpath",
                                              "platformtheme",
                                              "plugin",
                                              "qwindowgeometry",
                                              "qwindowicon",
                                              "qwindowtitle",
                                              "session",
                                              "display",
                                              "geometry",
                                              "name",
                                              "title",
                                              "visual",
                                              "ncols",
                                              "cmap",
                                              "im",
                                              "style",
                                              "stylesheet"};

QString helpText(const QString &program)
{
    return QStringLiteral("Usage: ") + program +
           QStringLiteral(
               " [OPTION]... [URL]...\n"
               "Tarsel: AI teammates on your desktop, with a local server of its own.\n"
               "\n"
               "  --tarsel-demo          open the offline demo workspace\n"
               "  --tarsel-launch-check  draw the main window off screen, print TARSEL_LAUNCH_OK and exit\n"
               "  --help                 show this help and exit\n"
               "  --version              show the version and exit\n"
               "\n"
               "A tarsel: or tarsel-native: URL is handed to the Tarsel that is already running, or opened "
               "by\n"
               "this one. Qt's options (-platform, -style and the others) are taken as well.\n");
}

// The option's name without its dashes and without a value given after "=".
QString optionName(const QString &argument)
{
    // "--style=fusion" loses two characters and then everything from "=", which leaves "style";
    // "-style" loses one and gives the same name.
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    return equals < 0 ? name : name.left(equals);
}

bool isOneOf(const QString &name, const auto &list)
{
    for (const char *known : list) {
        // The comparison is exact and case-sensitive, so "Style" does not match "style".
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

} // namespace

std::optional<Answer> answer(const QStringList &arguments, const QString &version)
{
    const QString program =
        arguments.isEmpty() ? QStringLiteral("tarsel") : QFileInfo(arguments.first()).fileName();
    // Starts at 1 because the first entry is the program's name. The order decides between several
    // switches: "--bogus --help" reports the unknown option, "--help --bogus" shows the help.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        // The rest are URLs, also where one starts with a dash.
        if (argument == QLatin1String("--"))
            break;
        // URLs and a lone "-" are not options and pass through unjudged.
        if (!argument.startsWith(u'-') || argument == QLatin1String("-"))
            continue;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return Answer{helpText(program), QString(), 0};
        if (argument == QLatin1String("--version"))
            return Answer{QStringLiteral("Tarsel ") + version + u'\n', QString(), 0};
        if (argument == QLatin1String(LaunchModeArguments::localDemoArgument) ||
            argument == QLatin1String(LaunchModeArguments::launchCheckArgument))
            continue;
        const QString name = optionName(argument);
        if (isOneOf(name, qtFlags))
            continue;
        if (isOneOf(name, qtOptionsWithValue)) {
            // "-platform offscreen" steps over "offscreen", which is then never judged, even if it
            // starts with a dash; "-platform=offscreen" has its value already. With no argument
            // left, the index passes the end and the loop finishes.
            if (!argument.contains(u'='))
                ++index;
            continue;
        }
        // Also reached by "--help=x", since help and version match only as whole arguments.
        return Answer{QString(),
                      program + QStringLiteral(": unknown option '") + argument + QStringLiteral("'\nTry '") +
                          program + QStringLiteral(" --help' for the options.\n"),
                      2};
    }
    return std::nullopt;
}

std::optional<int> answerProcess(int argc, char **argv, const QString &version)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    const std::optional<Answer> answered = answer(arguments, version);
    if (!answered)
        return std::nullopt;
    // One of the two texts is empty in each answer, and writing it prints nothing.
    std::fputs(answered->standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(answered->standardError.toLocal8Bit().constData(), stderr);
    return answered->status;
}

} // namespace TarselMac::CommandLine
