// The Account tab's fixed texts and orders: the connection line, the stored appearance, the identity key,
// the session labels, dates and order, the Zinda rows, the recovery rows and the four Google Drive blocks.
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/AccountSettings/AccountSettingsStates.h"

#include <gtest/gtest.h>

#include <limits>

using namespace TarselMacCore;

namespace {

// Locale and time zone are pinned so that expected dates such as "Dec 13, 2026" do not change with
// the settings of the computer that runs the tests.
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QTimeZone utc = QTimeZone::utc();

// Builds an account by position: origin, cookie name, cookie value, user id. The cookie name is
// fixed here, so a test that needs another one has to overwrite it afterwards.
ZerezuvAccount account(QString origin, QString cookie, std::optional<QString> user = QStringLiteral("u1"))
{
    return {std::move(origin), QStringLiteral("tarsel.session"), std::move(cookie), std::move(user)};
}

// The creation date is the same for each session made here, so a sorting test can depend only on
// the update time and on the mark for the current session.
AccountSession session(QString id, QString updatedAt, bool current = false)
{
    return {std::move(id), QStringLiteral("2026-01-01T00:00:00Z"), std::move(updatedAt), std::nullopt,
            current};
}

// Makes a macOS device with no usable last-seen time. The id is random on each call, which is why
// the sorting test compares names and not whole devices. Leaving out revokedAt gives an enrolled
// device.
ZindaDevice zinda(QString name, double createdAt, std::optional<double> revokedAt = std::nullopt)
{
    ZindaDevice device;
    device.id = QUuid::createUuid();
    device.name = std::move(name);
    device.hostKind = QStringLiteral("macos");
    device.createdAt = createdAt;
    device.lastSeenAt = 0;
    device.revokedAt = revokedAt;
    return device;
}

// Reduces a device list to its names in the same order, so one comparison checks the order and
// shows it readably when it fails.
QStringList names(const QList<ZindaDevice> &devices)
{
    QStringList list;
    for (const ZindaDevice &device : devices)
        list << device.name;
    return list;
}

} // namespace

TEST(AccountSettingsRulesTest, StatusTextNamesTheKindOnly)
{
    // Two degraded states with different countdown texts must give the same word. If the detail
    // leaked into the line, it would change with each second of the countdown.
    const std::pair<ConnectionState, QString> cases[] = {
        {ConnectionState::signedOut(), QStringLiteral("Not connected")},
        {ConnectionState::connecting(), QStringLiteral("Connecting")},
        {ConnectionState::live(), QStringLiteral("Connected")},
        {ConnectionState::degraded(QStringLiteral("reconnecting in 4s")), QStringLiteral("Reconnecting")},
        {ConnectionState::degraded(QStringLiteral("reconnecting in 3s")), QStringLiteral("Reconnecting")},
        {ConnectionState::failed(QStringLiteral("The server refused the session.")),
         QStringLiteral("Disconnected")},
    };
    // The state's own text is printed on failure, because two of the cases expect the same
    // "Reconnecting" and could not be told apart by the expected value.
    for (const auto &[state, text] : cases)
        EXPECT_EQ(AccountSettingsRules::statusText(state), text) << state.text.toStdString();
}

TEST(AccountSettingsRulesTest, OnlyExactLowerCaseWordsChooseAnAppearance)
{
    // Matching is exact: a capital, a leading space, an empty value or an unknown word falls back
    // to the system appearance and does not count as an error.
    const std::pair<QString, Appearance> cases[] = {
        {QStringLiteral("light"), Appearance::light},   {QStringLiteral("dark"), Appearance::dark},
        {QStringLiteral("system"), Appearance::system}, {QStringLiteral("Dark"), Appearance::system},
        {QStringLiteral(" dark"), Appearance::system},  {QString(), Appearance::system},
        {QStringLiteral("sepia"), Appearance::system},
    };
    for (const auto &[stored, appearance] : cases)
        EXPECT_EQ(AccountSettingsRules::appearanceFromStored(stored), appearance) << stored.toStdString();
    // Storing and reading back must return the same appearance. For light and dark this catches a
    // misspelt stored word, since such a word would come back as system.
    for (Appearance appearance : {Appearance::system, Appearance::light, Appearance::dark})
        EXPECT_EQ(
            AccountSettingsRules::appearanceFromStored(AccountSettingsRules::storedAppearance(appearance)),
            appearance);
    // The round trip cannot prove the word for system, because an unknown word reads back as
    // system too. The stored text is therefore checked directly.
    EXPECT_EQ(AccountSettingsRules::storedAppearance(Appearance::system), u"system"_qs);
}

TEST(AccountSettingsRulesTest, IdentityKeyIsTheOriginAndTheCookiesFirstEightCharacters)
{
    // Without an account there is no key at all, which differs from a key made of empty parts.
    EXPECT_EQ(AccountSettingsRules::identityKey(std::nullopt), std::nullopt);
    // The cookie has twelve characters and is cut after "abcdefgh". The two parts are joined with
    // no separator between them.
    EXPECT_EQ(AccountSettingsRules::identityKey(account(u"https://a.example"_qs, u"abcdefghijkl"_qs)),
              u"https://a.exampleabcdefgh"_qs);
    // A cookie shorter than eight characters is used whole, without padding: "abc" follows the
    // port directly and gives "8799abc".
    EXPECT_EQ(AccountSettingsRules::identityKey(account(u"http://127.0.0.1:8799"_qs, u"abc"_qs)),
              u"http://127.0.0.1:8799abc"_qs);
    // The user id and the cookie's name are not part of it; the ninth character onwards neither.
    ZerezuvAccount other = account(u"https://a.example"_qs, u"abcdefghZZZZ"_qs, u"u2"_qs);
    other.cookieName = u"renamed"_qs;
    EXPECT_EQ(AccountSettingsRules::identityKey(other),
              AccountSettingsRules::identityKey(account(u"https://a.example"_qs, u"abcdefghijkl"_qs)));
    // The same cookie on another origin must give another key, so that two servers are not taken
    // for one account.
    EXPECT_NE(AccountSettingsRules::identityKey(account(u"https://b.example"_qs, u"abcdefghijkl"_qs)),
              AccountSettingsRules::identityKey(account(u"https://a.example"_qs, u"abcdefghijkl"_qs)));
}

TEST(AccountSettingsRulesTest, DeviceNameTakesTheFirstMatchInOrderIgnoringCase)
{
    // The order of the checks matters because agents contain several of the words. The iPad and
    // iPhone agents also contain "Mac OS X", and "TARSEL-MAC/1.0 (Macintosh)" contains
    // "Macintosh", so the general Mac check has to come after these. A missing agent reads
    // "Unknown client", while an empty one gets the general "Web or app". The expected Tarsel
    // names pass through PlatformWords so that they follow the wording of the platform the test
    // runs on.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, u"Unknown client"_qs},
        {u""_qs, u"Web or app"_qs},
        {u"tarsel-mac"_qs, Platform::PlatformWords::local(u"Tarsel for Mac"_qs)},
        {u"TARSEL-MAC/1.0 (Macintosh)"_qs, Platform::PlatformWords::local(u"Tarsel for Mac"_qs)},
        {u"Mozilla/5.0 (Watch; watchOS 10)"_qs, u"Apple Watch"_qs},
        {u"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)"_qs, u"iPad"_qs},
        {u"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)"_qs, u"iPhone"_qs},
        {u"Mozilla/5.0 (Linux; Android 14)"_qs, u"Android"_qs},
        {u"Mozilla/5.0 (WINDOWS NT 10.0; Win64)"_qs, u"Windows"_qs},
        {u"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Safari/605.1"_qs, u"Mac browser or app"_qs},
        {u"CFNetwork Mac OS X"_qs, u"Mac browser or app"_qs},
        {u"tarsel-cli/2"_qs, u"Tarsel CLI"_qs},
        {u"curl/8.0"_qs, u"Web or app"_qs},
    };
    // A missing agent is printed as "(none)" so that its failure message cannot be confused with
    // that of the empty agent.
    for (const auto &[agent, label] : cases)
        EXPECT_EQ(AccountSettingsRules::deviceName(agent), label)
            << agent.value_or(u"(none)"_qs).toStdString();
}

TEST(AccountSettingsRulesTest, SessionDateReadsBothInternetFormsAndNamesTodayAndYesterday)
{
    // The current day is passed in and not read from the clock, so "today" and "yesterday" stay
    // correct whenever the test runs.
    const QDate today(2026, 12, 15);
    // Accepted times have a "T" between date and time, with or without fractional seconds, and a
    // zone written as "Z" or "+00:00". A bare date or a space in place of the "T" gives "unknown".
    // The word "yesterday" as input is not passed through either. The times at 23:59:59.999 and at
    // 00:00 check both edges of a day.
    const std::pair<QString, QString> cases[] = {
        {u"2026-12-15T08:00:00Z"_qs, u"today"_qs},
        {u"2026-12-15T23:59:59.999Z"_qs, u"today"_qs},
        {u"2026-12-14T00:00:00.5+00:00"_qs, u"yesterday"_qs},
        {u"2026-12-13T12:00:00Z"_qs, u"Dec 13, 2026"_qs},
        {u"2025-03-04T12:00:00.123456Z"_qs, u"Mar 4, 2025"_qs},
        {u"2026-12-15"_qs, u"unknown"_qs},
        {u"2026-12-15 08:00:00Z"_qs, u"unknown"_qs},
        {u"yesterday"_qs, u"unknown"_qs},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(AccountSettingsRules::sessionDate(text, today, us, utc), shown) << text.toStdString();
    // The day is the user's: late on the 14th in New York is still the 14th there.
    EXPECT_EQ(AccountSettingsRules::sessionDate(u"2026-12-15T03:00:00Z"_qs, today, us,
                                                QTimeZone("America/New_York")),
              u"yesterday"_qs);
}

TEST(AccountSettingsRulesTest, SessionsSortThisComputerFirstThenNewestKeepingTies)
{
    // "here" has the oldest update time but is the current session, so it must still come first.
    // "b" is the newest of the rest. "a", "c" and "d" share one time and have to keep the order
    // they were given in, which an unstable sort would not guarantee.
    const QList<AccountSession> sorted = AccountSettingsRules::sortedSessions({
        session(u"a"_qs, u"2026-12-01T00:00:00Z"_qs),
        session(u"b"_qs, u"2026-12-03T00:00:00Z"_qs),
        session(u"c"_qs, u"2026-12-01T00:00:00Z"_qs),
        session(u"here"_qs, u"2020-01-01T00:00:00Z"_qs, true),
        session(u"d"_qs, u"2026-12-01T00:00:00Z"_qs),
    });
    QStringList ids;
    for (const AccountSession &s : sorted)
        ids << s.id;
    EXPECT_EQ(ids, (QStringList{u"here"_qs, u"b"_qs, u"a"_qs, u"c"_qs, u"d"_qs}));
}

TEST(AccountSettingsRulesTest, BuildVersionFallsBackToDevelopmentBuild)
{
    EXPECT_EQ(AccountSettingsRules::buildVersion(u"1.4.2"_qs), u"1.4.2"_qs);
    EXPECT_EQ(AccountSettingsRules::buildVersion(QString()), u"Development build"_qs);
}

TEST(AccountSettingsRulesTest, ZindaRowsNameHostTimeAndPermissions)
{
    // Host kinds are matched with their case: "macos" is known and "MACOS" is not. Unknown kinds
    // still get a label, so a row is never left without one.
    const std::pair<QString, QString> hosts[] = {{u"macos"_qs, u"Mac"_qs},
                                                 {u"ios"_qs, u"iPhone"_qs},
                                                 {u"MACOS"_qs, u"Unknown"_qs},
                                                 {u"linux"_qs, u"Unknown"_qs}};
    for (const auto &[kind, label] : hosts)
        EXPECT_EQ(ZindaDeviceTexts::hostLabel(kind), label);

    // The helper sets the host kind to "macos", which is where "Mac host" in the lines below comes
    // from.
    ZindaDevice device = zinda(u"Desk"_qs, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite times must all be treated as no time. NaN is worth its own
    // case because each ordered comparison with it is false, so a check for "zero or less" alone
    // would let it through to the date conversion.
    for (double unusable : {0.0, -5.0, nan, infinity}) {
        device.lastSeenAt = unusable;
        EXPECT_EQ(ZindaDeviceTexts::hostLine(device, us, utc),
                  u"Mac host · Server last saw time unavailable"_qs);
    }
    // The value is in milliseconds since 1970. Reading it as seconds would give a date far outside
    // the expected year.
    device.lastSeenAt = 1765788600000.0; // 2025-12-15T08:50:00Z
    const QString line = ZindaDeviceTexts::hostLine(device, us, utc);
    // Only the beginning and the clock time are compared. The characters between and after them
    // come from the locale data, which can differ between Qt versions, for example in the kind of
    // space before "AM".
    EXPECT_TRUE(line.startsWith(u"Mac host · Server last saw Dec 15, 2025"_qs)) << line.toStdString();
    EXPECT_TRUE(line.contains(u"8:50"_qs)) << line.toStdString();

    // An empty list gets a sentence of its own, not the word "Permissions:" with nothing behind
    // it.
    EXPECT_EQ(ZindaDeviceTexts::capabilitySummary({}), u"No capabilities granted"_qs);
    // An unknown capability is shown under a general label and not dropped, so the user can see
    // that something more was granted. Order and duplicates are kept as given: "audio.turn"
    // appears twice in the input and twice in the text.
    EXPECT_EQ(ZindaDeviceTexts::capabilitySummary({u"audio.turn"_qs, u"camera.frame"_qs, u"audio.turn"_qs}),
              u"Permissions: Audio turns, Additional permission, Audio turns"_qs);
    EXPECT_EQ(ZindaDeviceTexts::capabilitySummary({u"status.read"_qs, u"approval.respond"_qs}),
              u"Permissions: Device status, Approval responses"_qs);

    // A device counts as revoked when it has a revocation time, whatever the value. The second
    // case uses 0.0, which a test for a non-zero time would wrongly read as enrolled.
    EXPECT_EQ(ZindaDeviceTexts::status(zinda(u"x"_qs, 1)), u"Enrolled"_qs);
    EXPECT_EQ(ZindaDeviceTexts::status(zinda(u"x"_qs, 1, 0.0)), u"Revoked"_qs);
}

TEST(AccountSettingsRulesTest, ZindaDevicesSortEnrolledFirstThenNewestKeepingTies)
{
    // "revoked-new" has the latest creation time of the list, 900, and still has to come after
    // "old" with 100, because enrolment is compared before time. Within the revoked group 900
    // comes before 50. The two ties share 500 and keep their given order. The revocation times
    // play no part in the expected order.
    const QList<ZindaDevice> sorted = ZindaDeviceTexts::sorted({
        zinda(u"revoked-new"_qs, 900, 950.0),
        zinda(u"old"_qs, 100),
        zinda(u"tie-1"_qs, 500),
        zinda(u"revoked-old"_qs, 50, 60.0),
        zinda(u"tie-2"_qs, 500),
        zinda(u"new"_qs, 800),
    });
    EXPECT_EQ(names(sorted), (QStringList{u"new"_qs, u"tie-1"_qs, u"tie-2"_qs, u"old"_qs, u"revoked-new"_qs,
                                          u"revoked-old"_qs}));
}

TEST(AccountSettingsRulesTest, RecoveryRowsFollowTheStatusRecords)
{
    using Line = RecoveryStatusTexts::Line;
    // This text must be the last row when details are available.
    const QString closing =
        u"Recovery status only. These workspace snapshots are separate from the account-owned "
        "Google Drive connection below."_qs;
    WorkspaceGoogleStatus google;
    // With backups unavailable the reason becomes a row of its own without a label. It moves the
    // later rows down by one, which the indexes used further below depend on.
    google.workspaceBackupAvailable = false;
    google.unavailableReason = u"Backups need the hosted service."_qs;

    // What this computer's own server reports.
    WorkspaceSnapshotStatus snapshot;
    // The store is given as its status and whether a passphrase is saved. The other fields keep
    // their defaults, which is why the drive, nightly, verified and attempt rows below show their
    // negative texts.
    snapshot.store = {u"available"_qs, true};
    RecoverySnapshotState available{RecoverySnapshotState::Kind::available, snapshot};
    // The whole list is compared here, so a missing, additional or moved row fails. The later
    // checks look at single rows by index.
    EXPECT_EQ(RecoveryStatusTexts::readyLines(google, available, us, utc),
              (QList<Line>{{u"Workspace backups"_qs, u"Unavailable"_qs},
                           {{}, u"Backups need the hosted service."_qs},
                           {u"Installation Drive"_qs, u"Not configured"_qs},
                           {u"Snapshot Drive"_qs, u"Not connected"_qs},
                           {u"Passphrase store"_qs, u"Passphrase saved"_qs},
                           {u"Nightly snapshots"_qs, u"Disabled"_qs},
                           {u"Last verified"_qs, u"Not verified"_qs},
                           {u"Last attempt"_qs, u"No attempt recorded"_qs},
                           {{}, closing}}));

    // Installation Drive: ready whatever "configured" says.
    const std::tuple<bool, bool, QString> installations[] = {
        {false, true, u"Ready"_qs},
        {true, true, u"Ready"_qs},
        {true, false, u"Configured; operations unavailable"_qs},
        {false, false, u"Not configured"_qs}};
    // The second flag decides first: with operations available the value is "Ready" even when the
    // first flag is false. The first flag only separates the two texts used when operations are
    // unavailable.
    for (const auto &[configured, operations, value] : installations) {
        WorkspaceGoogleStatus g;
        g.workspaceBackupAvailable = true;
        // A reason is set although backups are available, to prove that it is not shown. Row 1 is
        // then already the Installation Drive row.
        g.unavailableReason = u"ignored when available"_qs;
        g.installationDrive = {configured, operations};
        const auto lines =
            RecoveryStatusTexts::readyLines(g, {RecoverySnapshotState::Kind::unavailable, {}}, us, utc);
        EXPECT_EQ(lines.at(0), (Line{u"Workspace backups"_qs, u"Available on this server"_qs}));
        EXPECT_EQ(lines.at(1), (Line{u"Installation Drive"_qs, value}));
        EXPECT_EQ(lines.at(2),
                  (Line{{}, u"Recovery details are unavailable right now. Try refreshing the status."_qs}));
    }
    // This uses the status with an unavailability reason, so the rows are title, reason,
    // Installation Drive and then the explanation, at index 3 and not 2.
    EXPECT_EQ(
        RecoveryStatusTexts::readyLines(google, {RecoverySnapshotState::Kind::unavailableOnHostedServer, {}})
            .at(3),
        (Line{{}, u"Local recovery details are unavailable on the hosted server."_qs}));

    // The passphrase store reads "available" exactly, case included.
    const std::tuple<QString, bool, QString> stores[] = {
        {u"available"_qs, false, u"No passphrase saved"_qs},
        {u"Available"_qs, true, u"Secure store unavailable"_qs},
        {u"locked"_qs, true, u"Secure store unavailable"_qs}};
    // The status is checked before the saved flag. "Available" and "locked" come with the flag set
    // and still read "Secure store unavailable", while the exact "available" without a passphrase
    // reads "No passphrase saved".
    for (const auto &[status, has, value] : stores) {
        WorkspaceSnapshotStatus s;
        s.store = {status, has};
        s.driveConnected = true;
        s.policy.nightlyEnabled = true;
        // A health record is present but its time is 0. The row must still say "Not verified" and
        // not show a date in 1970.
        s.health = WorkspaceSnapshotStatus::Health{0};
        const auto lines =
            RecoveryStatusTexts::readyLines(google, {RecoverySnapshotState::Kind::available, s}, us, utc);
        // The index is 3 because the reason row is present again: title, reason, Installation
        // Drive, then Snapshot Drive.
        EXPECT_EQ(lines.at(3), (Line{u"Snapshot Drive"_qs, u"Connected"_qs}));
        EXPECT_EQ(lines.at(4), (Line{u"Passphrase store"_qs, value}));
        EXPECT_EQ(lines.at(5), (Line{u"Nightly snapshots"_qs, u"Enabled"_qs}));
        EXPECT_EQ(lines.at(6), (Line{u"Last verified"_qs, u"Not verified"_qs}));
    }
}

TEST(AccountSettingsRulesTest, LastAttemptAndStatusDate)
{
    const double when = 1765788600000.0; // 2025-12-15T08:50:00Z
    // The formatted date is kept and reused in the attempt checks below, so these can compare
    // whole strings without spelling out the locale's clock format.
    const QString date = *RecoveryStatusTexts::statusDate(when, us, utc);
    EXPECT_TRUE(date.startsWith(u"Dec 15, 2025"_qs)) << date.toStdString();
    EXPECT_EQ(RecoveryStatusTexts::statusDate(std::nullopt, us, utc), std::nullopt);
    // Zero means no date, the same as a missing value, and so does an infinite one.
    EXPECT_EQ(RecoveryStatusTexts::statusDate(0, us, utc), std::nullopt);
    EXPECT_EQ(RecoveryStatusTexts::statusDate(std::numeric_limits<double>::infinity(), us, utc),
              std::nullopt);

    // Varies only the time and the outcome of the last attempt. The rest of the status stays at
    // its defaults, so the text can depend on nothing else set here.
    const auto attempt = [](std::optional<double> at, std::optional<QString> outcome) {
        WorkspaceSnapshotStatus s;
        s.runs.lastAttemptAt = at;
        s.runs.lastOutcome = std::move(outcome);
        return RecoveryStatusTexts::lastAttemptValue(s, us, utc);
    };
    // Without a time there was no attempt, even if an outcome is recorded.
    EXPECT_EQ(attempt(std::nullopt, u"success"_qs), u"No attempt recorded"_qs);
    // A time of 0 is different from a missing one: it counts as an attempt, but no date can be
    // shown for it. The text therefore has no " · " part.
    EXPECT_EQ(attempt(0, std::nullopt), u"Result unknown"_qs);
    // Each word gets one capital and the rest in lower case, so "FAILED upload" becomes "Failed
    // Upload". The negative time again leaves the date out.
    EXPECT_EQ(attempt(-1, u"FAILED upload"_qs), u"Failed Upload"_qs);
    EXPECT_EQ(attempt(when, u"success"_qs), u"Success · "_qs + date);
    // An empty outcome is still a recorded outcome. It does not turn into "Result unknown" but
    // leaves the part before the separator empty.
    EXPECT_EQ(attempt(when, u""_qs), u" · "_qs + date);
}

TEST(AccountSettingsRulesTest, TheFourDriveBlocks)
{
    using Kind = VisibleDriveState::Kind;
    // The two flags after the state are connecting and disconnecting, in this order. Swapping them
    // would compile without a warning.
    const DriveSectionBlock signedOut = DriveSectionBlock::of({Kind::signedOut, {}}, false, false);
    EXPECT_EQ(signedOut.caption, u"Sign in to connect Google Drive to this account."_qs);
    EXPECT_FALSE(signedOut.showsRefresh);
    EXPECT_EQ(DriveSectionBlock::of({Kind::loading, {}}, false, false).caption, u"Checking Google Drive…"_qs);
    // Both flags are set on purpose: after a failure the refresh button must stay, although the
    // same flags hide it in the ready state further below.
    const DriveSectionBlock failed = DriveSectionBlock::of({Kind::failed, {}}, true, true);
    EXPECT_EQ(failed.caption, u"Google Drive status is unavailable right now."_qs);
    EXPECT_TRUE(failed.showsRefresh);

    // The note speaks of a Mac and its Keychain, so the expected text goes through the same
    // platform wording as the real one.
    const QString connectedNote = Platform::PlatformWords::local(
        u"Ask Tarsel stores encrypted conversation events in files it creates in Drive. "
        "The recovery key stays in this Mac's Keychain and is never uploaded."_qs);
    const QString notConnectedNote =
        u"Tarsel requests access only to files it creates. Connect Drive to sync Ask Tarsel's encrypted conversation."_qs;
    const QString notConfigured = u"Google Drive is not configured for this Tarsel server."_qs;

    // This server cannot connect a Drive: no controls, whatever is connected.
    const DriveSectionBlock unavailableConnected =
        DriveSectionBlock::of({Kind::ready, {false, true, {}}}, false, false);
    // The status values in braces are whether the server can connect a Drive, whether one is
    // connected, and the scope. Here the first is false and the second true: the connection is
    // still reported, but there are no buttons to change it.
    EXPECT_EQ(unavailableConnected.status, u"Connected"_qs);
    EXPECT_FALSE(unavailableConnected.showsControls);
    EXPECT_EQ(unavailableConnected.notConfigured, notConfigured);
    EXPECT_EQ(unavailableConnected.explanation, connectedNote);
    EXPECT_TRUE(unavailableConnected.showsRefresh);
    const DriveSectionBlock unavailable =
        DriveSectionBlock::of({Kind::ready, {false, false, {}}}, false, false);
    EXPECT_EQ(unavailable.status, u"Not connected"_qs);
    EXPECT_EQ(unavailable.explanation, notConnectedNote);

    // A local server keeps the history in its own folder and says so, never "Connected" to a Drive it
    // cannot configure, nor files in Drive.
    const DriveSectionBlock local =
        DriveSectionBlock::of({Kind::ready, {false, true, u"local"_qs}}, false, false);
    // The two flags are the same as in the connected case above. Only the scope "local" changes
    // the status and the explanation.
    EXPECT_EQ(local.status, u"Kept by this computer's Tarsel server"_qs);
    EXPECT_FALSE(local.showsControls);
    EXPECT_EQ(local.notConfigured, notConfigured);
    EXPECT_EQ(
        local.explanation,
        u"Ask Tarsel keeps its encrypted conversation events in this Tarsel server's own folder on this "
        "computer. The recovery key stays in this computer's keyring and is never uploaded."_qs);
    EXPECT_TRUE(local.showsRefresh);
    // Three conditions have to hold together: the server cannot connect a Drive, the history is
    // connected, and the scope is "local". Each of the three checks after this one breaks exactly
    // one of them.
    EXPECT_TRUE((NativeVisibleDriveStatus{false, true, u"local"_qs}).keptByThisServer());
    EXPECT_FALSE((NativeVisibleDriveStatus{true, true, u"local"_qs}).keptByThisServer())
        << "a server that can connect a Drive";
    EXPECT_FALSE((NativeVisibleDriveStatus{false, true, u"drive.file"_qs}).keptByThisServer());
    EXPECT_FALSE((NativeVisibleDriveStatus{false, false, u"local"_qs}).keptByThisServer());

    // The first three flags are inputs to the block. The title and the flags after it are what the
    // block must show for them.
    struct Case {
        bool connected, connecting, disconnecting;
        QString title;
        bool connectEnabled, showsDisconnect, disconnectEnabled, showsDisconnecting, showsConnecting, refresh;
    };
    // The title follows the connected flag alone. While connecting, the disconnect button
    // disappears. While disconnecting, it stays but is disabled, next to its progress text.
    // Connecting again and refreshing are possible only when neither is running.
    const Case cases[] = {
        {false, false, false, u"Connect Google Drive"_qs, true, false, false, false, false, true},
        {true, false, false, u"Reconnect Google Drive"_qs, true, true, true, false, false, true},
        {true, true, false, u"Reconnect Google Drive"_qs, false, false, false, false, true, false},
        {true, false, true, u"Reconnect Google Drive"_qs, false, true, false, true, false, false},
        {false, true, false, u"Connect Google Drive"_qs, false, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        const DriveSectionBlock block =
            DriveSectionBlock::of({Kind::ready, {true, c.connected, {}}}, c.connecting, c.disconnecting);
        // Two rows share each state of the title, so the running operation is added to tell a
        // failing row from its neighbours.
        SCOPED_TRACE(c.title.toStdString() + (c.connecting ? " connecting" : "") +
                     (c.disconnecting ? " disconnecting" : ""));
        // With a server that can connect a Drive the controls stay visible even while an operation
        // runs; the buttons are disabled or hidden one by one.
        EXPECT_TRUE(block.showsControls);
        EXPECT_TRUE(block.notConfigured.isEmpty());
        EXPECT_EQ(block.connectTitle, c.title);
        EXPECT_EQ(block.connectEnabled, c.connectEnabled);
        EXPECT_EQ(block.showsDisconnect, c.showsDisconnect);
        EXPECT_EQ(block.disconnectEnabled, c.disconnectEnabled);
        EXPECT_EQ(block.showsDisconnecting, c.showsDisconnecting);
        EXPECT_EQ(block.showsConnecting, c.showsConnecting);
        EXPECT_EQ(block.showsRefresh, c.refresh);
    }
}
