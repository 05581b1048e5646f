#pragma once

#include "ZuzodozizOrir/Approvals/ApprovalError.h"
#include "ZuzodozizOrir/Composer/ComposerContext.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ZuzodozizOrir {

struct CompanionState;

// One approval request per session and thread. Request ids compare code unit for code unit; thread ids
// as canonically equivalent text.
struct ApprovalActionKey {
    QUuid sessionId;
    QString threadId;
    QString requestId;

    bool operator==(const ApprovalActionKey &other) const;
};
size_t qHash(const ApprovalActionKey &key, size_t seed = 0);

// One approval request as the companion saw it when the user acted. Made only by
// `ApprovalContract::reference`.
struct ApprovalReference {
    ComposerContext context;
    QString cardId;
    QString requestId;
    QString signature;
    QList<QString> options;
    std::optional<QString> tool;
    std::optional<QString> allowKey;
    std::optional<QString> speakerId;

    ApprovalActionKey key() const { return {context.sessionId, context.target.threadId, requestId}; }
    bool isPermission() const { return tool.has_value(); }
    bool operator==(const ApprovalReference &) const = default;
};

// What the user chose. `alwaysAllow` is sent as "allow" once the computer has stored the grant.
struct ApprovalAction {
    enum class Kind { allow, deny, alwaysAllow, answer };

    Kind kind = Kind::allow;
    QString text; // the chosen option of a question; empty for the other kinds

    static ApprovalAction allow() { return {Kind::allow, {}}; }
    static ApprovalAction deny() { return {Kind::deny, {}}; }
    static ApprovalAction alwaysAllow() { return {Kind::alwaysAllow, {}}; }
    static ApprovalAction answer(QString text) { return {Kind::answer, std::move(text)}; }

    // "allow", "deny" or "answer": the answer request's "behavior".
    QString behavior() const;
    // The answer request's "message": the text of an answer only.
    std::optional<QString> answerText() const;

    bool operator==(const ApprovalAction &) const = default; // QString == compares code units
};

enum class ApprovalOutcome { allowedOnce, rejected, answered, unavailable };
std::optional<ApprovalOutcome> approvalOutcomeFromText(QStringView text);
QString toText(ApprovalOutcome outcome);

// The computer's verified confirmation that it stored an "always allow" grant for one request.
struct ApprovalGrantReceipt {
    QString botId;
    QString threadId;
    QString requestId;
    QString cardId;
    QString allowKey;

    bool operator==(const ApprovalGrantReceipt &) const = default;

    // Reads and verifies the grant reply: throws ApprovalError invalidReceipt for any defect.
    static ApprovalGrantReceipt decode(QByteArrayView reply, const ApprovalReference &reference);
    bool matches(const ApprovalReference &reference) const;
};

// The rule book shared by the client's approval endpoints and the approval coordinator: which message is
// the live request, which actions it takes, and whether the computer's replies confirm them.
namespace ApprovalContract {

// The live request message of `cardId` in the context's conversation; with `pending`, only an open one.
std::optional<Message> message(const ComposerContext &context, const QString &cardId,
                               const CompanionState &state, bool pending);
// The request behind the card on screen, when the state still holds the same open request.
std::optional<ApprovalReference> reference(const ComposerContext &context, const Message &message,
                                           const CompanionState &state);
// A fingerprint of the message's card and its position: any change of it means another request.
QString signature(const Message &message);

// Code unit for code unit, no normalisation.
bool exact(const QString &a, const QString &b);
// The label is the word with only ASCII letters folded to lower case; nothing trimmed.
bool literal(const QString &label, QByteArrayView word);
// At most 4096 UTF-16 code units and not blank.
bool validRequestId(const QString &id);
bool isAlwaysAllowOption(const QString &label);
bool canAlwaysAllow(const ApprovalReference &reference);
bool allows(const ApprovalAction &action, const ApprovalReference &reference);
// The action of a chosen label, taken only from the card's own options.
std::optional<ApprovalAction> action(const QString &text, const ApprovalReference &reference);
// Verifies the answer reply: throws ApprovalError invalidReceipt unless it confirms `action`
// ("unavailable" confirms nothing but is a valid reply to every action).
ApprovalOutcome response(QByteArrayView reply, const ApprovalAction &action);

constexpr qsizetype maximumRequestIdLength = 4096;

} // namespace ApprovalContract

} // namespace ZuzodozizOrir
