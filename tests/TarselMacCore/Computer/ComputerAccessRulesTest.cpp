/*
 * Pins the decisions and sentences about letting agents control this computer. Signing details are
 * classified first, and that kind, together with the granted permissions and the last failure,
 * decides whether the ad-hoc hint shows and which settings page it opens. The same permissions,
 * the activity flags and the connection select the lines of text shown to the user. The last test
 * looks up desktop settings programs in temporary folders passed as a search path, so the result
 * does not depend on the desktop installed on the machine.
 */
#include "TarselMacCore/Computer/AdHocPermissionHint.h"
#include "TarselMacCore/Computer/CodeSigningKind.h"
#include "TarselMacCore/Computer/JyxConnection.h"
#include "TarselMacCore/Computer/MacComputerAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The signing kind, the ad-hoc hint and the access sentences, as rules.

namespace {

using namespace TarselMacCore;
using Platform::DesktopPermissionPage;
using Platform::DesktopPermissions;

TEST(CodeSigningKind, classifiesByTeamThenTheAdHocBit)
{
    struct Case {
        std::optional<QString> team;
        std::optional<quint32> flags;
        CodeSigningKind expected;
    };
    // Only the bit of value 2 marks an ad-hoc build: 3 contains it, 1 and 0 do not. A team is
    // trimmed and, when something remains, wins over that bit, so " AB12\n" with flags 2 is
    // team-signed. A blank team counts as none and leaves the decision to the flags.
    const Case cases[] = {
        {u"  "_qs, 2, CodeSigningKind::adHoc()},
        {std::nullopt, 3, CodeSigningKind::adHoc()},
        {std::nullopt, 0, CodeSigningKind::unknown()},
        {std::nullopt, std::nullopt, CodeSigningKind::unknown()},
        {u" AB12\n"_qs, 2, CodeSigningKind::teamSigned(u"AB12"_qs)},
        {u""_qs, 1, CodeSigningKind::unknown()},
    };
    // The "-" and 99 only stand for absent values in the failure text; classify receives the empty
    // optionals.
    for (const Case &c : cases)
        EXPECT_EQ(CodeSigningKind::classify(c.team, c.flags), c.expected)
            << c.team.value_or(u"-"_qs).toStdString() << " " << c.flags.value_or(99);
    // Two team-signed kinds are equal only when their teams match.
    EXPECT_NE(CodeSigningKind::teamSigned(u"A"_qs), CodeSigningKind::teamSigned(u"B"_qs));
    EXPECT_EQ(CodeSigningKind::current(), CodeSigningKind::unknown());
}

TEST(AdHocPermissionHint, showsOnlyForAnAdHocBuildThatLacksOrSeemsToLackAPermission)
{
    const QString gate =
        u"embedded host failed: Accessibility required for Tarsel (com.tarsel.app.native); x"_qs;
    const DesktopPermissions both{true, true};
    const DesktopPermissions none{false, false};
    struct Case {
        const char *name;
        DesktopPermissions permissions;
        std::optional<QString> reason;
        CodeSigningKind signing;
        bool expected;
    };
    // The signing kind is tested first, so neither missing permissions nor the gate's sentence
    // brings up the hint for a team-signed or unknown build. For an ad-hoc build one missing
    // permission is enough. With both granted, the reason must be the gate's own sentence about a
    // required permission, since the system may report a grant that does not apply to this build;
    // another failure of the embedded host does not count.
    const Case cases[] = {
        {"team-signed, nothing granted", none, gate, CodeSigningKind::teamSigned(u"T"_qs), false},
        {"unknown signing", none, gate, CodeSigningKind::unknown(), false},
        {"ad hoc, a permission missing", {true, false}, std::nullopt, CodeSigningKind::adHoc(), true},
        {"ad hoc, granted, the gate's sentence", both, gate, CodeSigningKind::adHoc(), true},
        {"ad hoc, granted, off", both, u"computer-access-off"_qs, CodeSigningKind::adHoc(), false},
        {"ad hoc, granted, another failure", both, u"embedded host failed: socket path too long (/x)"_qs,
         CodeSigningKind::adHoc(), false},
        {"ad hoc, granted, no reason", both, std::nullopt, CodeSigningKind::adHoc(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdHocPermissionHint::shouldShow(c.permissions, c.reason, c.signing), c.expected) << c.name;

    // Accessibility comes first when both are missing, and is also the fallback when nothing is
    // missing. Screen Recording is chosen only when it alone is missing.
    EXPECT_EQ(AdHocPermissionHint::settingsURL(none), DesktopPermissionPage::accessibility);
    EXPECT_EQ(AdHocPermissionHint::settingsURL({true, false}), DesktopPermissionPage::screenRecording);
    EXPECT_EQ(AdHocPermissionHint::settingsURL({false, true}), DesktopPermissionPage::accessibility);
    EXPECT_EQ(AdHocPermissionHint::settingsURL(both), DesktopPermissionPage::accessibility);
}

TEST(MacComputerAccess, linesFollowThePermissionsTheAgentAndTheConnection)
{
    // The order of this list is the order in which the combined sentence names the permissions.
    EXPECT_EQ(DesktopPermissions({false, false}).missing(),
              (QStringList{u"Accessibility"_qs, u"Screen Recording"_qs}));
    EXPECT_TRUE(DesktopPermissions({true, true}).missing().isEmpty());

    EXPECT_EQ(MacComputerAccess::missingLine({false, false}),
              u"Grant Accessibility and Screen Recording below, then turn this on."_qs);
    EXPECT_EQ(MacComputerAccess::missingLine({false, true}),
              u"Grant Accessibility below so agents can click and type."_qs);
    EXPECT_EQ(MacComputerAccess::missingLine({true, false}),
              u"Grant Screen Recording below so agents can see the screen."_qs);
    // With nothing missing there is no line at all, rather than an empty string.
    EXPECT_EQ(MacComputerAccess::missingLine({true, true}), std::nullopt);

    // The user's control outranks the agent's activity: with both flags set, the text says that
    // agents wait.
    EXPECT_EQ(MacComputerAccess::inUseLine(true, true), u"You're driving this computer. Agents wait."_qs);
    EXPECT_EQ(MacComputerAccess::inUseLine(true, false), u"An agent is using this computer"_qs);
    EXPECT_EQ(MacComputerAccess::inUseLine(false, true), u"You're driving this computer. Agents wait."_qs);
    EXPECT_EQ(MacComputerAccess::inUseLine(false, false), std::nullopt);
    EXPECT_EQ(MacComputerAccess::switchTitle(), u"Let agents use this computer"_qs);

    JyxConnection embedded;
    embedded.mode = u"embedded"_qs;
    JyxConnection standalone;
    standalone.mode = u"standalone"_qs;
    const JyxConnection off = JyxConnection::unavailable(u"computer-access-off"_qs);
    struct Case {
        JyxConnection connection;
        bool starting;
        QString expected;
    };
    // A live connection outranks the starting flag, so an embedded or standalone one reads as on
    // even while a start is marked. The flag matters only when there is no connection, where it
    // separates turning on from off.
    const Case cases[] = {
        {embedded, false, u"On"_qs},
        {embedded, true, u"On"_qs},
        {standalone, true, u"On (using JyxDriver app)"_qs},
        {off, true, u"Turning on…"_qs},
        {off, false, u"Off"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MacComputerAccess::statusText(c.connection, c.starting), c.expected)
            << c.expected.toStdString();
}

TEST(DesktopPermissionProbe, opensAccessibilitySettingsOnlyThroughADesktopOnPath)
{
    QTemporaryDir gnome;
    QTemporaryDir kde;
    QTemporaryDir empty;
    // The lookup accepts only executable files, so the stub needs the owner's execute bit as well
    // as its name. It is never run; only the command line built from it is compared.
    const auto tool = [](const QTemporaryDir &dir, const QString &name) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    tool(gnome, u"gnome-control-center"_qs);
    tool(kde, u"systemsettings"_qs);
    using Probe = Platform::DesktopPermissionProbe;
    // A folder without a known tool is passed over and the search goes on to the next one.
    EXPECT_EQ(Probe::settingsCommand(DesktopPermissionPage::accessibility, empty.path() + u':' + kde.path()),
              (QStringList{kde.filePath(u"systemsettings"_qs), u"kcm_access"_qs}));
    // The GNOME tool wins although the KDE folder stands first: the order of the tools decides,
    // not the order of the folders.
    EXPECT_EQ(Probe::settingsCommand(DesktopPermissionPage::accessibility, kde.path() + u':' + gnome.path()),
              (QStringList{gnome.filePath(u"gnome-control-center"_qs), u"universal-access"_qs}));
    EXPECT_EQ(Probe::settingsCommand(DesktopPermissionPage::accessibility, empty.path()), std::nullopt);
    // Screen recording has no settings command even where the GNOME tool is found.
    EXPECT_EQ(Probe::settingsCommand(DesktopPermissionPage::screenRecording, gnome.path()), std::nullopt);
}

} // namespace
