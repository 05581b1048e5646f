/*
 * Builds the content of the recovery and Google Drive sections from status values the caller
 * already holds, keeping no state of its own. readyLines produces the recovery rows in display
 * order and takes its dates from statusDate, partly through lastAttemptValue; the range checks on
 * those times are left to AccountSettingsRules::dateTimeText. DriveSectionBlock::of reduces the
 * Drive state and two progress flags to texts and switches. Its result is a snapshot, so it has to
 * be built again when the state or either flag changes.
 */
#include "TarselMacCore/AccountSettings/AccountSettingsStates.h"
#include "Platform/PlatformWords.h"

#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"

namespace TarselMacCore {

namespace RecoveryStatusTexts {

namespace {

// Each word's first letter upper-cased and the rest lower-cased; the spaces stay as they are.
QString titleCase(const QString &text, const QLocale &locale)
{
    // The result is built separately instead of changing the text in place, because a case mapping
    // can change a word's length. Only white space separates words: "PARTIAL failure" becomes
    // "Partial Failure", while "timed_out" becomes "Timed_out".
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            result += text[i++];
            continue;
        }
        // text[i] is not a space here, so end moves at least one past i. The word is therefore
        // never empty, which makes word[0] valid and guarantees that the outer loop advances.
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString word = text.mid(i, end - i);
        // A character outside the Basic Multilingual Plane takes two UTF-16 units; splitting the
        // pair would hand each half to the case mapping alone. The size check covers a lone high
        // surrogate at the end of a word.
        const qsizetype firstLength = word[0].isHighSurrogate() && word.size() > 1 ? 2 : 1;
        result += locale.toUpper(word.left(firstLength)) + locale.toLower(word.mid(firstLength));
        i = end;
    }
    return result;
}

} // namespace

std::optional<QString> statusDate(std::optional<double> milliseconds, const QLocale &locale,
                                  const QTimeZone &zone)
{
    // Callers get nullopt both for a time that is absent and for one that dateTimeText rejects,
    // and cannot tell the two apart.
    if (!milliseconds)
        return std::nullopt;
    return AccountSettingsRules::dateTimeText(*milliseconds, locale, zone);
}

QString lastAttemptValue(const WorkspaceSnapshotStatus &status, const QLocale &locale, const QTimeZone &zone)
{
    // The time decides whether there was an attempt at all, so an outcome that arrives without a
    // time is not shown.
    if (!status.runs.lastAttemptAt)
        return QStringLiteral("No attempt recorded");
    const QString outcome = status.runs.lastOutcome ? titleCase(*status.runs.lastOutcome, locale)
                                                    : QStringLiteral("Result unknown");
    // A time can be present and still unusable. With an outcome of "success" and a time of 0, the
    // value is just "Success", without the separator and date.
    const std::optional<QString> when = statusDate(status.runs.lastAttemptAt, locale, zone);
    if (!when)
        return outcome;
    return outcome + QStringLiteral(" · ") + *when;
}

QList<Line> readyLines(const WorkspaceGoogleStatus &google, const RecoverySnapshotState &snapshot,
                       const QLocale &locale, const QTimeZone &zone)
{
    // A row whose first member is empty carries a whole sentence instead of a label with its
    // value.
    QList<Line> lines;
    lines.append({QStringLiteral("Workspace backups"), google.workspaceBackupAvailable
                                                           ? QStringLiteral("Available on this server")
                                                           : QStringLiteral("Unavailable")});
    // The server's reason is shown only beside "Unavailable"; one sent along with an available
    // backup is ignored.
    if (!google.workspaceBackupAvailable && google.unavailableReason)
        lines.append({{}, *google.unavailableReason});
    // operationsAvailable is tested first and wins whatever configured says; configured only
    // separates the two cases in which operations are not available.
    QString installation = QStringLiteral("Not configured");
    if (google.installationDrive.operationsAvailable)
        installation = QStringLiteral("Ready");
    else if (google.installationDrive.configured)
        installation = QStringLiteral("Configured; operations unavailable");
    lines.append({QStringLiteral("Installation Drive"), installation});
    switch (snapshot.kind) {
    case RecoverySnapshotState::Kind::available: {
        // A snapshot marked available but carrying no status is read as a default-constructed one,
        // so the rows below are still produced and nothing dereferences an empty optional.
        const WorkspaceSnapshotStatus status = snapshot.status.value_or(WorkspaceSnapshotStatus{});
        lines.append({QStringLiteral("Snapshot Drive"),
                      status.driveConnected ? QStringLiteral("Connected") : QStringLiteral("Not connected")});
        // hasPassphrase counts only when the store reports exactly "available"; with another
        // status the row says the store is unavailable, not that a passphrase is missing.
        QString store = QStringLiteral("Secure store unavailable");
        if (status.store.status == u"available")
            store = status.store.hasPassphrase ? QStringLiteral("Passphrase saved")
                                               : QStringLiteral("No passphrase saved");
        lines.append({QStringLiteral("Passphrase store"), store});
        lines.append({QStringLiteral("Nightly snapshots"),
                      status.policy.nightlyEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled")});
        // Missing health data and a verification time that cannot be shown both end as "Not
        // verified".
        const std::optional<QString> verified =
            status.health ? statusDate(status.health->verifiedAt, locale, zone) : std::nullopt;
        lines.append({QStringLiteral("Last verified"), verified.value_or(QStringLiteral("Not verified"))});
        lines.append({QStringLiteral("Last attempt"), lastAttemptValue(status, locale, zone)});
        break;
    }
    case RecoverySnapshotState::Kind::unavailableOnHostedServer:
        lines.append({{}, QStringLiteral("Local recovery details are unavailable on the hosted server.")});
        break;
    case RecoverySnapshotState::Kind::unavailable:
        lines.append(
            {{}, QStringLiteral("Recovery details are unavailable right now. Try refreshing the status.")});
        break;
    }
    // Added after the switch, so this closing note follows the rows of every snapshot kind.
    lines.append({{},
                  QStringLiteral("Recovery status only. These workspace snapshots are separate from the "
                                 "account-owned Google Drive connection below.")});
    return lines;
}

} // namespace RecoveryStatusTexts

DriveSectionBlock DriveSectionBlock::of(const VisibleDriveState &state, bool connecting, bool disconnecting)
{
    // The first three kinds return early with only a caption, and a failed status also offers a
    // refresh whatever the two flags say. The code after the switch relies on the state being
    // ready, since it reads state.status.
    DriveSectionBlock block;
    block.kind = state.kind;
    switch (state.kind) {
    case VisibleDriveState::Kind::signedOut:
        block.caption = QStringLiteral("Sign in to connect Google Drive to this account.");
        return block;
    case VisibleDriveState::Kind::loading:
        block.caption = QStringLiteral("Checking Google Drive…");
        return block;
    case VisibleDriveState::Kind::failed:
        block.caption = QStringLiteral("Google Drive status is unavailable right now.");
        block.showsRefresh = true;
        return block;
    case VisibleDriveState::Kind::ready:
        break;
    }
    const bool connected = state.status.connected;
    // A server that keeps Ask Tarsel's objects itself reports its own folder as a connected Drive that it
    // cannot configure; the section says where the history really is.
    if (state.status.keptByThisServer()) {
        // This case has to return before the general code below, which would call the server's own
        // folder a connected Google Drive. It sets no connect or disconnect controls.
        block.status = QStringLiteral("Kept by this computer's Tarsel server");
        block.notConfigured = QStringLiteral("Google Drive is not configured for this Tarsel server.");
        block.explanation = QStringLiteral(
            "Ask Tarsel keeps its encrypted conversation events in this Tarsel server's own folder on this "
            "computer. The recovery key stays in this computer's keyring and is never uploaded.");
        block.showsRefresh = !connecting && !disconnecting;
        return block;
    }
    block.status = connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
    // The controls depend on available, not on connected: a Drive that is available but not
    // connected still needs its Connect button.
    block.showsControls = state.status.available;
    if (block.showsControls) {
        block.connectTitle =
            connected ? QStringLiteral("Reconnect Google Drive") : QStringLiteral("Connect Google Drive");
        block.connectEnabled = !connecting && !disconnecting;
        // The two operations treat the Disconnect button differently: connecting removes it, while
        // disconnecting keeps it visible but disabled. For a connected Drive being disconnected,
        // showsDisconnect and showsDisconnecting are true, and connectEnabled, disconnectEnabled
        // and showsRefresh are false. If both flags were set, only the connecting indicator would
        // show.
        block.showsDisconnect = connected && !connecting;
        block.disconnectEnabled = block.showsDisconnect && !disconnecting;
        block.showsDisconnecting = block.showsDisconnect && disconnecting;
        block.showsConnecting = connecting;
    } else {
        block.notConfigured = QStringLiteral("Google Drive is not configured for this Tarsel server.");
    }
    // Only the connected wording names the Mac and its Keychain, so only that one passes through
    // PlatformWords::local().
    block.explanation =
        connected ? Platform::PlatformWords::local(QStringLiteral(
                        "Ask Tarsel stores encrypted conversation events in files it creates in "
                        "Drive. The recovery key stays in this Mac's Keychain and is never "
                        "uploaded."))
                  : QStringLiteral("Tarsel requests access only to files it creates. Connect Drive to "
                                   "sync Ask Tarsel's encrypted conversation.");
    // Refresh is withheld while either operation runs and returns with the first block built after
    // both flags are cleared.
    block.showsRefresh = !connecting && !disconnecting;
    return block;
}

} // namespace TarselMacCore
