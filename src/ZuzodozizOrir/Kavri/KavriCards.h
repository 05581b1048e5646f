#pragma once

#include "ZuzodozizOrir/Approvals/ApprovalActionCoordinator.h"
#include "ZuzodozizOrir/Approvals/ApprovalContract.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// A waiting approval request or question of a conversation, shown on the talk board's screen as a small
// version-0 card, and the board's answer to it. Pure functions: every failure gives nothing.
namespace ZuzodozizOrir::KavriCards {

inline constexpr std::uint8_t cardCommand = 0x50;
inline constexpr std::uint8_t removeCommand = 0x51;
inline constexpr std::uint8_t decisionEvent = 7;
// The board keeps no larger card; texts are never cut further to fit.
inline constexpr qsizetype maximumJSONBytes = 1536;
inline constexpr qsizetype maximumIDBytes = 48;

enum class DecisionKind { allow, deny };
QString toText(DecisionKind kind);
std::optional<DecisionKind> decisionKindFromText(const QString &text);

// The board's answer to an approval card: which card, which request, which choice.
struct Decision {
    QString cardId;
    QString requestId;
    QString choiceId;
    DecisionKind kind = DecisionKind::allow;

    bool operator==(const Decision &) const = default;
};

// The card JSON (keys sorted, compact, at most 1536 bytes) for a card message that still waits for this
// host's answer; none for anything else.
std::optional<QByteArray> liveCard(const Message &message, const ApprovalReference &reference,
                                   std::optional<ApprovalActionPhase> actionPhase,
                                   std::optional<ApprovalOutcome> actionOutcome);
// The card packets for a host whose largest write is `maximumWrite`.
std::optional<QList<QByteArray>> frames(const QByteArray &json, qsizetype maximumWrite);
// Removes one card, or every card without an id.
std::optional<QByteArray> removeMessage(const std::optional<QString> &cardId);
std::optional<Decision> decision(const QByteArray &packet);
// The decision answers this approval card with one of its own choices.
bool matches(const Decision &decision, const QByteArray &card);
// The approval answer of a decision: allow or deny of the reference's own options, nothing else.
std::optional<ApprovalAction> action(const Decision &decision, const ApprovalReference &reference);
// ISO 8601 in UTC, whole seconds, ending in "Z".
QString timestamp(const QDateTime &date);

} // namespace ZuzodozizOrir::KavriCards
