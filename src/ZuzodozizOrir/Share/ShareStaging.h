#pragma once

#include "ZuzodozizOrir/Share/ShareIntake.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// One share as the share sheet leaves it for the app.
struct StagedShare {
    QUuid id;
    bool declaredText = false;
    bool declaredLink = false;
    QDateTime receivedAt;
    QList<QByteArray> candidates;

    bool operator==(const StagedShare &) const = default;
};

// The hand-over between the share sheet and the app: one small JSON file per share, named after its id,
// in a directory both can reach.
namespace ShareStaging {

constexpr qsizetype maximumBundleBytes = 1048576;
constexpr qsizetype maximumCandidates = 8;
inline const QString filePrefix = QStringLiteral("tarsel-share-");
inline const QString fileSuffix = QStringLiteral(".json");
inline const QString directoryName = QStringLiteral("ShareInbox");

enum class PreparationFailureKind { tooLarge, unsupported, empty, tooManyCandidates, bundleTooLarge };
struct PreparationFailure {
    PreparationFailureKind kind;
    qsizetype bytes = 0; // tooLarge only

    bool operator==(const PreparationFailure &) const = default;
};

QString filename(QUuid id);
// Only the canonical upper-case name is a staged file.
std::optional<QUuid> stagedId(const QString &filename);
std::optional<QByteArray> encode(const StagedShare &staged);
// The file content holding only the one acceptable candidate.
std::variant<QByteArray, PreparationFailure> prepareForIntake(const StagedShare &staged);
std::optional<StagedShare> decode(const QByteArray &data, qsizetype maximumBytes);
SharePayload payload(const StagedShare &staged);

} // namespace ShareStaging

// What the share sheet shows for each result.
enum class ShareExtensionOutcome { saving, saved, unsupported, empty, tooLarge, failed };
QString title(ShareExtensionOutcome outcome);
QString message(ShareExtensionOutcome outcome);
// Only `saving` can be cancelled, and it is the only one that cannot be dismissed.
inline bool canDismiss(ShareExtensionOutcome outcome)
{
    return outcome != ShareExtensionOutcome::saving;
}
inline bool canCancel(ShareExtensionOutcome outcome)
{
    return outcome == ShareExtensionOutcome::saving;
}

} // namespace ZuzodozizOrir
