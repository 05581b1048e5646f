/*
 * Runs a table of command lines through answer() and checks the outcome of each. An empty result
 * means the application starts; otherwise the result carries an exit status and the text for
 * standard output or standard error. Each row goes through the same loop, so a new rule for
 * switches needs only a new row.
 */
#include "TarselMac/App/CommandLine.h"

#include <gtest/gtest.h>

// The switches answered before anything starts, and the arguments left to the application: the launch
// modes, Qt's own options with their values, and URLs.

namespace {

using TarselMac::CommandLine::answer;

TEST(CommandLine, answersHelpVersionAndUnknownSwitchesAndLeavesTheRestToTheApplication)
{
    struct Case {
        const char *name;
        QStringList arguments;
        std::optional<int> status; // none: the application starts
        const char *printed;       // a part of what is printed
    };
    // Position decides several rows. In "-platform --help" the second word is the value of the
    // first, so no help is printed; "--style=Fusion" already holds its value, so the "--x" after
    // it is judged by itself and gives 2. "--bogus --help" also gives 2: a later --help does not
    // rescue an unknown switch.
    const Case cases[] = {
        {"no arguments", {u"/usr/bin/tarsel"_qs}, std::nullopt, ""},
        {"the version", {u"/usr/bin/tarsel"_qs, u"--version"_qs}, 0, "Tarsel 1.2.3\n"},
        {"the help", {u"/usr/bin/tarsel"_qs, u"--help"_qs}, 0, "Usage: tarsel [OPTION]... [URL]..."},
        {"the help lists the launch check", {u"tarsel"_qs, u"-h"_qs}, 0, "--tarsel-launch-check"},
        {"help after a URL", {u"tarsel"_qs, u"tarsel://link?code=ABC"_qs, u"--help"_qs}, 0, "Usage:"},
        {"an unknown switch",
         {u"/opt/t/bin/tarsel"_qs, u"--verbose"_qs},
         2,
         "tarsel: unknown option '--verbose'\nTry 'tarsel --help' for the options.\n"},
        {"an unknown short switch", {u"tarsel"_qs, u"-x"_qs}, 2, "unknown option '-x'"},
        {"the demo", {u"tarsel"_qs, u"--tarsel-demo"_qs}, std::nullopt, ""},
        {"the launch check", {u"tarsel"_qs, u"--tarsel-launch-check"_qs}, std::nullopt, ""},
        {"a URL", {u"tarsel"_qs, u"tarsel-native://auth/finish?ticket=1"_qs}, std::nullopt, ""},
        {"Qt's platform and its value", {u"tarsel"_qs, u"-platform"_qs, u"--help"_qs}, std::nullopt, ""},
        {"Qt's option with two dashes", {u"tarsel"_qs, u"--platform"_qs, u"wayland"_qs}, std::nullopt, ""},
        {"Qt's option with its value after =", {u"tarsel"_qs, u"--style=Fusion"_qs, u"--x"_qs}, 2, "'--x'"},
        {"Qt's flag", {u"tarsel"_qs, u"-reverse"_qs}, std::nullopt, ""},
        {"a session restored by the desktop", {u"tarsel"_qs, u"-session"_qs, u"1234_5"_qs}, std::nullopt, ""},
        {"everything after -- is a URL", {u"tarsel"_qs, u"--"_qs, u"--version"_qs}, std::nullopt, ""},
        {"an unknown switch before --help", {u"tarsel"_qs, u"--bogus"_qs, u"--help"_qs}, 2, "'--bogus'"},
    };
    for (const Case &c : cases) {
        const auto answered = answer(c.arguments, u"1.2.3"_qs);
        if (!c.status) {
            // Rows without a status stop here, so their empty printed text is never compared.
            EXPECT_EQ(answered, std::nullopt) << c.name;
            continue;
        }
        // Fatal, because the lines below dereference the result; a failure here also ends the loop
        // for the remaining rows.
        ASSERT_TRUE(answered.has_value()) << c.name;
        EXPECT_EQ(answered->status, *c.status) << c.name;
        const QString printed = *c.status == 0 ? answered->standardOutput : answered->standardError;
        EXPECT_TRUE(printed.contains(QLatin1String(c.printed))) << c.name << ": " << printed.toStdString();
        // The stream not chosen above must stay empty: help and version leave standard error
        // blank, and a refused switch writes nothing to standard output.
        EXPECT_TRUE((*c.status == 0 ? answered->standardError : answered->standardOutput).isEmpty())
            << c.name;
    }
}

} // namespace
