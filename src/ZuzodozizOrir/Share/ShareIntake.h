#pragma once

#include "ZuzodozizOrir/Composer/ComposerContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace ZuzodozizOrir {

struct CompanionState;
class ComposerCoordinator;
struct ComposerViewLease;

// What one share from another program offers.
struct SharePayload {
    bool declaredText = false;
    bool declaredLink = false;
    QList<QByteArray> candidates; // byte strings that may hold the text, examined in order

    bool operator==(const SharePayload &) const = default;
};

// One share waiting in the inbox.
struct SharedText {
    QUuid id;
    QString text; // exactly as decoded, not trimmed
    QDateTime receivedAt;

    bool operator==(const SharedText &) const = default;
};

// How an item enters a conversation's draft.
struct ShareRoute {
    enum class Kind { prefilled, appended };
    Kind kind = Kind::prefilled;
    SharedText item;
    QString joined; // the new draft text

    bool operator==(const ShareRoute &) const = default;
};

namespace ShareLimits {
constexpr int maximumBytes = 8192;
constexpr int capacity = 8;
inline const QString separator = QStringLiteral("\n\n");
} // namespace ShareLimits

struct ShareCandidateSelection {
    enum class Kind { accepted, tooLarge, empty };
    Kind kind = Kind::empty;
    QByteArray data;     // accepted
    QString text;        // accepted
    qsizetype bytes = 0; // tooLarge: the largest valid, non-blank candidate

    bool operator==(const ShareCandidateSelection &) const = default;
};

namespace ShareCandidateSelector {
// The first candidate that is valid UTF-8, not blank and at most `maximumBytes` long.
ShareCandidateSelection firstAcceptable(const QList<QByteArray> &candidates, int maximumBytes);
} // namespace ShareCandidateSelector

// Why a share or a routing was refused; each has one sentence.
struct ShareRejection {
    enum class Kind {
        unsupported,
        empty,
        tooLarge,
        capacityFull,
        alreadyStaged,
        notPaired,
        targetUnavailable
    };
    Kind kind = Kind::empty;
    qsizetype bytes = 0; // tooLarge only; never shown

    QString reason() const;
    bool operator==(const ShareRejection &) const = default;
};

// The inbox of text shared from other programs, held in memory for the paired computer until the person
// picks the conversation it belongs to. Routing only fills the draft: nothing is sent until they send it.
class ShareIntake : public QObject {
    Q_OBJECT
public:
    using StateReader = std::function<const CompanionState &()>;

    // `capacity` and `maximumBytes` below 1 count as 1.
    ShareIntake(StateReader readState, int capacity, int maximumBytes, QObject *parent = nullptr);

    const QList<SharedText> &items() const { return m_items; }
    const std::optional<QString> &notice() const { return m_notice; }
    bool isPaired() const { return m_sessionId.has_value(); }

    void bind(std::optional<QUuid> sessionId);
    std::variant<SharedText, ShareRejection> receive(const SharePayload &payload, const QDateTime &receivedAt,
                                                     QUuid id);
    // On success the item leaves the inbox.
    std::optional<ShareRoute> route(QUuid id, const ComposerContext &context, const QString &existingDraft);
    // True when the item is now the conversation's draft and has left the inbox.
    bool deliver(QUuid id, const ComposerContext &context, ComposerCoordinator &composer,
                 const std::optional<ComposerViewLease> &lease);
    // Removes the item and blocks its id, so the same share cannot come back.
    void discard(QUuid id);
    void report(const ShareRejection &rejection);
    void clearNotice();

Q_SIGNALS:
    // After every change, the items first, then the notice.
    void itemsChanged();
    void noticeChanged();

private:
    std::optional<ShareRoute> preparedRoute(QUuid id, const ComposerContext &context,
                                            const QString &existingDraft) const;
    void consume(QUuid id);
    void announce();

    StateReader m_readState;
    int m_capacity;
    int m_maximumBytes;
    QList<SharedText> m_items;
    std::optional<QString> m_notice;
    QSet<QUuid> m_consumed;
    std::optional<QUuid> m_sessionId;
};

} // namespace ZuzodozizOrir
