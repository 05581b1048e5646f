/*
 * Supplies the hashes for the card key and reference types, reduces an action to its operation and
 * optional answer text, and builds the sentences shown for actions that are refused, fail or
 * cannot be confirmed. The sentences hold no shared state; two of them wrap a description passed
 * in by the caller.
 */
#include "ZuzodozizOrir/SeedCard/SeedAction.h"

namespace ZuzodozizOrir {

size_t qHash(const SeedActionKey &key, size_t seed)
{
    // Covers the same fields as the defaulted operator==, so equal keys hash alike; a field hashed
    // here but ignored by equality would make lookups miss.
    return qHashMulti(seed, key.sessionId, key.botId, key.threadId, key.cardId);
}

size_t qHash(const SeedReference &reference, size_t seed)
{
    return qHashMulti(seed, reference.key(), reference.signature);
}

SeedOperation SeedAction::operation() const
{
    // The index follows the order of the variant's alternatives: Answer 0, Check 1, Start 2.
    // Reordering them in the header would silently change the operation, and an added alternative
    // would fall through to start.
    switch (kind.index()) {
    case 0:
        return SeedOperation::answer;
    case 1:
        return SeedOperation::check;
    default:
        return SeedOperation::start;
    }
}

std::optional<QString> SeedAction::answerText() const
{
    // An answer with empty text still returns a present optional, so callers can tell it from
    // check and start.
    if (const auto *answer = std::get_if<Answer>(&kind))
        return answer->text;
    return std::nullopt;
}

namespace SeedActionText {

QString invalidAnswer()
{
    return QStringLiteral("Enter a nonblank answer of up to 4,000 characters.");
}
QString alreadyAnswered()
{
    return QStringLiteral("This question already has a saved answer. Check its status before continuing.");
}
QString cannotStartAgain()
{
    return QStringLiteral(
        "This saved task cannot be started again. Check status and review the conversation.");
}
QString taskChanged()
{
    return QStringLiteral("The saved task changed. Check its status before starting it.");
}
QString timedOut()
{
    return QStringLiteral("The request timed out. Check the saved status after the previous request closes.");
}
QString stillClosing()
{
    return QStringLiteral("The previous request is still closing. Check status after it finishes.");
}
QString notMatched()
{
    return QStringLiteral("The saved answer could not be matched to this conversation. Check its status.");
}
QString couldNotConfirm()
{
    return QStringLiteral(
        "Could not confirm the request response. Check the saved status before trying again.");
}
QString notAccepted(const QString &description)
{
    return QStringLiteral("The request was not accepted. ") + description;
}
QString checkFailed(const QString &description)
{
    // The description sits between two full sentences, so it needs its own closing full stop.
    return QStringLiteral("Could not check the saved status. ") + description +
           QStringLiteral(" Try checking again.");
}
QString refreshKeptChanging()
{
    return QStringLiteral(
        "The conversation changed while refreshing. Reconnect to confirm its latest state.");
}
QString unrecognizedReceipt()
{
    return QStringLiteral("The computer returned an unrecognized saved-answer receipt.");
}
QString differentAnswer()
{
    return QStringLiteral("The computer returned a different saved answer.");
}
QString receiptChanged()
{
    return QStringLiteral("The saved task receipt changed.");
}
QString notMatchedError()
{
    return QStringLiteral("The saved answer could not be matched to this conversation.");
}

} // namespace SeedActionText

} // namespace ZuzodozizOrir
