#pragma once

#include "TarselMacCore/Accounts/ZindaDevice.h"
#include "TarselMacCore/Drive/NativeVisibleDrive.h"
#include "TarselMacCore/Workspace/WorkspaceGoogleStatus.h"
#include "TarselMacCore/Workspace/WorkspaceSnapshotStatus.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace TarselMacCore {

// What the Account tab's server-backed sections show; the pane's refreshes write them.

enum class SessionsState { signedOut, loading, ready, stale, failed };

struct ZindaDevicesState {
    enum class Kind { signedOut, loading, ready, failed };
    Kind kind = Kind::signedOut;
    QList<ZindaDevice> devices; // ready: in display order; loading: those of the previous answer, if any

    bool operator==(const ZindaDevicesState &) const = default;
};

// The outcome of the snapshot status request, shown under the workspace backup rows.
struct RecoverySnapshotState {
    enum class Kind { available, unavailableOnHostedServer, unavailable };
    Kind kind = Kind::unavailable;
    std::optional<WorkspaceSnapshotStatus> status; // available only

    bool operator==(const RecoverySnapshotState &) const = default;
};

struct RecoveryStatusState {
    enum class Kind { signedOut, loading, ready, failed };
    Kind kind = Kind::signedOut;
    // ready; loading: those of the previous answer, if any
    std::optional<WorkspaceGoogleStatus> google;
    RecoverySnapshotState snapshot;
    QString message; // failed only

    bool operator==(const RecoveryStatusState &) const = default;
};

struct VisibleDriveState {
    enum class Kind { signedOut, loading, ready, failed };
    Kind kind = Kind::signedOut;
    NativeVisibleDriveStatus status; // ready only

    bool operator==(const VisibleDriveState &) const = default;
};

// The rows of the "Data & recovery" section.
namespace RecoveryStatusTexts {

// A labelled row; a note when `label` is empty.
struct Line {
    QString label;
    QString value;
    bool operator==(const Line &) const = default;
};

// The "ready" rows, from "Workspace backups" to the closing note ("Refresh status" is the view's).
QList<Line> readyLines(const WorkspaceGoogleStatus &google, const RecoverySnapshotState &snapshot,
                       const QLocale &locale = QLocale(),
                       const QTimeZone &zone = QTimeZone::systemTimeZone());
// A time in milliseconds as date and time; none for no time, one that is not finite, or not after 1970.
std::optional<QString> statusDate(std::optional<double> milliseconds, const QLocale &locale = QLocale(),
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());
// "No attempt recorded", or the outcome in title case and, with a usable time, " · " and the time.
QString lastAttemptValue(const WorkspaceSnapshotStatus &status, const QLocale &locale = QLocale(),
                         const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace RecoveryStatusTexts

// What the "Google Drive" section shows for a state and the consent and disconnect under way.

struct DriveSectionBlock {
    VisibleDriveState::Kind kind = VisibleDriveState::Kind::signedOut;
    QString caption; // signedOut and failed: the caption; loading: the progress label
    // ready:
    QString status;             // "Connected" or "Not connected"
    bool showsControls = false; // the server can connect a Drive
    QString notConfigured;      // the caption shown in place of the controls
    QString connectTitle;       // "Connect Google Drive" or "Reconnect Google Drive"
    bool connectEnabled = false;
    bool showsDisconnect = false;
    bool disconnectEnabled = false;
    bool showsDisconnecting = false; // the progress after the disconnect button
    bool showsConnecting = false;    // the progress and "Cancel"
    QString explanation;
    bool showsRefresh = false; // "Refresh status" (ready and failed)

    bool operator==(const DriveSectionBlock &) const = default;

    static DriveSectionBlock of(const VisibleDriveState &state, bool connecting, bool disconnecting);
};

} // namespace TarselMacCore
