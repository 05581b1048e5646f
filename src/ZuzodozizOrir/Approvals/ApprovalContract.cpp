/*
 * Finds the stored message behind an approval card, freezes it into a reference, and checks that
 * the computer's replies confirm what was asked. A shown card goes through message() to find its
 * single stored counterpart and through signature() to prove both are the same request; action()
 * and allows() then judge choices against the options and tool in that reference. Replies are
 * checked by response() and ApprovalGrantReceipt::decode(), which throw invalidReceipt on a
 * mismatch. No state is kept between calls. Thread, bot and card ids are compared with equalText,
 * request ids and allow keys with exact().
 */
#include "ZuzodozizOrir/Approvals/ApprovalContract.h"

#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Store/CompanionState.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <cmath>

namespace ZuzodozizOrir {

namespace {

using CanonicalEquality::equalText;

// Judges the normalized text, so a string that normalizes to nothing is blank even when its raw
// size is not zero.
bool blank(const QString &text)
{
    return ComposerText::normalized(text).isEmpty();
}

bool present(const std::optional<QString> &text)
{
    return text && !blank(*text);
}

// Ignores ASCII case but not spaces: the option "Allow" satisfies the word "allow", " allow" does
// not.
bool someOption(const ApprovalReference &reference, QByteArrayView word)
{
    for (const QString &option : reference.options)
        if (ApprovalContract::literal(option, word))
            return true;
    return false;
}

// Whether the bot's active branch, walked from its leaf towards the root, passes the card.
std::optional<bool> onActiveBranch(const QList<Message> &thread, const QString &leafId, const QString &cardId)
{
    // The map points into `thread`, which must stay alive and unchanged during the walk.
    QHash<QString, const Message *> byId;
    for (const Message &message : thread)
        byId.insert(message.id, &message); // a repeated id: the later message wins
    // The leaf counts as visited from the start, so a branch c, b, c is caught at b, whose parent
    // c is already in the set.
    QSet<QString> visited{leafId};
    QString current = leafId;
    bool found = false;
    for (;;) {
        const auto it = byId.constFind(current);
        // An id without a message ends the walk with what was found so far; a missing leaf
        // therefore gives false.
        if (it == byId.constEnd())
            break;
        // The walk goes on after a match, so a loop further up still turns the result into
        // nothing.
        if (equalText(current, cardId))
            found = true;
        const std::optional<QString> &parent = (*it)->parentId;
        if (!parent)
            break;
        if (visited.contains(*parent))
            return std::nullopt; // the branch loops
        visited.insert(*parent);
        current = *parent;
    }
    return found;
}

} // namespace

bool ApprovalActionKey::operator==(const ApprovalActionKey &other) const
{
    return sessionId == other.sessionId && equalText(threadId, other.threadId) &&
           ApprovalContract::exact(requestId, other.requestId);
}

// Equal keys must hash alike. Thread ids that differ in code units can still be equal, so they go
// through hashText, while the other two fields compare exactly and can use their ordinary hashes.
size_t qHash(const ApprovalActionKey &key, size_t seed)
{
    return qHashMulti(CanonicalEquality::hashText(key.threadId, seed), key.sessionId, key.requestId);
}

QString ApprovalAction::behavior() const
{
    switch (kind) {
    case Kind::allow:
    case Kind::alwaysAllow:
        return QStringLiteral("allow");
    case Kind::deny:
        return QStringLiteral("deny");
    case Kind::answer:
        return QStringLiteral("answer");
    }
    return {};
}

std::optional<QString> ApprovalAction::answerText() const
{
    if (kind == Kind::answer)
        return text;
    return std::nullopt;
}

// Compares against toText(), so each spelling is written once; a new outcome must also join this
// list or it will not be recognized. The match is case-sensitive: "Rejected" gives nothing.
std::optional<ApprovalOutcome> approvalOutcomeFromText(QStringView text)
{
    for (const ApprovalOutcome outcome : {ApprovalOutcome::allowedOnce, ApprovalOutcome::rejected,
                                          ApprovalOutcome::answered, ApprovalOutcome::unavailable})
        if (text == toText(outcome))
            return outcome;
    return std::nullopt;
}

QString toText(ApprovalOutcome outcome)
{
    switch (outcome) {
    case ApprovalOutcome::allowedOnce:
        return QStringLiteral("allowed-once");
    case ApprovalOutcome::rejected:
        return QStringLiteral("rejected");
    case ApprovalOutcome::answered:
        return QStringLiteral("answered");
    case ApprovalOutcome::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

namespace ApprovalContract {

bool exact(const QString &a, const QString &b)
{
    return a.size() == b.size() && a == b; // QString compares UTF-16 code units
}

// Only the label is folded, so `word` must be given in lower case. Folding the UTF-8 bytes leaves
// other letters intact, because the bytes of a non-ASCII character all lie outside 'A' to 'Z'.
bool literal(const QString &label, QByteArrayView word)
{
    QByteArray bytes = label.toUtf8();
    for (char &c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return QByteArrayView(bytes) == word;
}

bool validRequestId(const QString &id)
{
    // Length is tested first, so an overlong id is never normalized.
    return id.size() <= maximumRequestIdLength && !blank(id);
}

bool isAlwaysAllowOption(const QString &label)
{
    return literal(label, "always allow");
}

// Requires an "allow" option, not an "always allow" one, because the request itself is still
// answered with "allow". Room conversations never qualify.
bool canAlwaysAllow(const ApprovalReference &reference)
{
    return reference.context.target.kind == ComposerTarget::Kind::bot && present(reference.tool) &&
           present(reference.allowKey) && someOption(reference, "allow");
}

// Whether the card has a tool splits the kinds: with one it takes permissions, without one only
// answers. For the options "Yes" and "No" and no tool, the answer "Yes" passes, while "yes" and a
// plain allow do not.
bool allows(const ApprovalAction &action, const ApprovalReference &reference)
{
    switch (action.kind) {
    case ApprovalAction::Kind::allow:
        return reference.tool && someOption(reference, "allow");
    case ApprovalAction::Kind::deny:
        return reference.tool && someOption(reference, "deny");
    case ApprovalAction::Kind::alwaysAllow:
        return canAlwaysAllow(reference);
    case ApprovalAction::Kind::answer:
        if (reference.tool)
            return false;
        for (const QString &option : reference.options)
            if (exact(option, action.text))
                return true;
        return false;
    }
    return false;
}

std::optional<ApprovalAction> action(const QString &text, const ApprovalReference &reference)
{
    bool listed = false;
    for (const QString &option : reference.options)
        listed = listed || exact(option, text);
    if (!listed)
        return std::nullopt;
    // Without a tool the card is a question, so even an option labelled "allow" becomes an answer
    // with that text.
    if (!reference.tool)
        return ApprovalAction::answer(text);
    if (literal(text, "allow"))
        return ApprovalAction::allow();
    if (literal(text, "deny"))
        return ApprovalAction::deny();
    if (isAlwaysAllowOption(text) && canAlwaysAllow(reference))
        return ApprovalAction::alwaysAllow();
    // A listed label on a permission card that is none of the known words, such as "Later", yields
    // no action.
    return std::nullopt;
}

// The answered and dismissed marks are left out, so closing a card does not change its signature.
// Encoding as a JSON array keeps field borders and tells a missing value (null) from an empty
// text.
QString signature(const Message &message)
{
    if (!message.card)
        return {};
    const OptionCard &card = *message.card;
    const auto text = [](const std::optional<QString> &value) {
        return value ? nlohmann::json(value->toStdString()) : nlohmann::json(nullptr);
    };
    nlohmann::json list = nlohmann::json::array(
        {message.id.toStdString(), text(message.parentId),
         text(message.from ? std::optional<QString>(message.from->botId) : std::nullopt),
         text(card.requestId), text(card.tool), text(card.allowKey), card.title.toStdString(),
         card.subtitle.toStdString(), text(card.held), text(card.purpose)});
    // Options come last because their number varies; the ten entries before them keep fixed
    // positions.
    for (const QString &option : card.options)
        list.push_back(option.toStdString());
    try {
        return QString::fromLatin1(QByteArray::fromStdString(list.dump()).toBase64());
    } catch (const nlohmann::json::exception &) {
        return {};
    }
}

// Narrows in stages: a current target, exactly one message with the id, the shape of a bot's
// option card, then rules that differ between a bot's own thread and a room. With `pending` false
// it can also find a request that has since been closed.
std::optional<Message> message(const ComposerContext &context, const QString &cardId,
                               const CompanionState &state, bool pending)
{
    const ComposerTarget &target = context.target;
    if (!target.isValid() || !target.isCurrent(state) || !ComposerTarget::validId(cardId))
        return std::nullopt;
    // This local list keeps `found` valid until the message is copied out. An unknown thread gives
    // an empty list and so no match.
    const QList<Message> thread = state.messages.value(target.threadId);
    const Message *found = nullptr;
    for (const Message &candidate : thread) {
        if (!equalText(candidate.id, cardId))
            continue;
        if (found)
            return std::nullopt; // two messages claim the card
        found = &candidate;
    }
    if (!found || found->seedContextInvalid || found->role != Message::Role::bot ||
        found->kind != Message::Kind::options || !std::isfinite(found->at) || !found->card)
        return std::nullopt;
    const OptionCard &card = *found->card;
    // The order matters: requestId is dereferenced only after the test that it is set.
    if (card.seedInvalid || card.purpose || card.seedAnswer || !card.requestId ||
        !validRequestId(*card.requestId))
        return std::nullopt;
    // Any answer that is set closes the card, whatever its text; an absent dismissed mark counts
    // as not dismissed.
    const bool closed = card.answered.has_value() || card.dismissed.value_or(false);
    if (pending && closed)
        return std::nullopt;
    // A missing tool marks a question and is fine, but a blank one is refused, so a tool that is
    // set can be relied on to say something.
    if (card.tool && blank(*card.tool))
        return std::nullopt;

    if (target.kind == ComposerTarget::Kind::bot) {
        // A message without a sender is accepted here; a named sender must be the bot that owns
        // the thread.
        if (found->from && !equalText(found->from->botId, target.ownerId))
            return std::nullopt;
        const Bot *bot = state.bot(target.ownerId);
        // With no known leaf there is no branch to test, so the card is accepted as it is.
        if (!bot || !bot->activeLeafId)
            return *found;
        // A looping branch counts as not passing the card.
        if (onActiveBranch(thread, *bot->activeLeafId, cardId).value_or(false))
            return *found;
        return std::nullopt;
    }

    const Room *room = nullptr;
    for (const Room &candidate : state.rooms)
        if (equalText(candidate.id, target.ownerId)) {
            room = &candidate;
            break;
        }
    // A room has several possible speakers, so unlike in a bot's thread the sender must be named.
    if (!room || !found->from)
        return std::nullopt;
    const QString &speaker = found->from->botId;
    bool member = false;
    for (const QString &id : room->memberIds)
        member = member || equalText(id, speaker);
    if (!member || !state.bot(speaker))
        return std::nullopt;
    // For a card from speaker A: while A is busy the card is found; while another bot is busy it
    // is not; while none is busy it is found only if closed and `pending` is false.
    if (room->busyBotId && equalText(*room->busyBotId, speaker))
        return *found;
    if (pending)
        return std::nullopt;
    if (!room->busyBotId && closed)
        return *found;
    return std::nullopt;
}

// The stored message supplies the fields of the reference; the shown one only has to prove that it
// is the same request.
std::optional<ApprovalReference> reference(const ComposerContext &context, const Message &shown,
                                           const CompanionState &state)
{
    const std::optional<Message> found = message(context, shown.id, state, true);
    if (!found)
        return std::nullopt;
    // The shown card's own marks are tested because the signature does not cover them: a card
    // already displayed as answered would otherwise still match.
    if (!shown.card || shown.card->answered || shown.card->dismissed.value_or(false) ||
        shown.card->seedInvalid || !shown.card->requestId || shown.seedContextInvalid ||
        shown.role != Message::Role::bot || shown.kind != Message::Kind::options)
        return std::nullopt;
    const QString foundSignature = signature(*found);
    if (!exact(foundSignature, signature(shown)))
        return std::nullopt;
    const OptionCard &card = *found->card;
    return ApprovalReference{
        context,         found->id,
        *card.requestId, foundSignature,
        card.options,    card.tool,
        card.allowKey,   found->from ? std::optional<QString>(found->from->botId) : std::nullopt,
    };
}

ApprovalOutcome response(QByteArrayView reply, const ApprovalAction &action)
{
    const ApprovalError invalid(ApprovalError::Kind::invalidReceipt);
    // With exceptions turned off, malformed JSON gives a discarded value, which fails the object
    // test like any other wrong shape.
    const nlohmann::json value = nlohmann::json::parse(reply.begin(), reply.end(), nullptr, false);
    if (!value.is_object())
        throw invalid;
    const auto ok = value.find("ok");
    const auto outcomeText = value.find("outcome");
    if (ok == value.end() || !ok->is_boolean() || outcomeText == value.end() || !outcomeText->is_string())
        throw invalid;
    const std::optional<ApprovalOutcome> outcome =
        approvalOutcomeFromText(QString::fromStdString(outcomeText->get<std::string>()));
    // A false "ok" is refused whatever the outcome says, "unavailable" included.
    if (!outcome || !ok->get<bool>())
        throw invalid;
    if (*outcome == ApprovalOutcome::unavailable)
        return *outcome;
    // The reply must name the outcome belonging to the action: "rejected" confirms a deny but
    // throws for an allow. An always-allow expects "allowed-once", since it is sent as "allow".
    ApprovalOutcome expected = ApprovalOutcome::allowedOnce;
    switch (action.kind) {
    case ApprovalAction::Kind::allow:
    case ApprovalAction::Kind::alwaysAllow:
        expected = ApprovalOutcome::allowedOnce;
        break;
    case ApprovalAction::Kind::deny:
        expected = ApprovalOutcome::rejected;
        break;
    case ApprovalAction::Kind::answer:
        expected = ApprovalOutcome::answered;
        break;
    }
    if (*outcome != expected)
        throw invalid;
    return *outcome;
}

} // namespace ApprovalContract

namespace {

// A member of another type, null included, counts as missing.
std::optional<QString> stringMember(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// Two things must hold: the bot's list now contains the granted key, and the grant names the very
// request in `reference`.
ApprovalGrantReceipt ApprovalGrantReceipt::decode(QByteArrayView reply, const ApprovalReference &reference)
{
    const ApprovalError invalid(ApprovalError::Kind::invalidReceipt);
    const nlohmann::json value = nlohmann::json::parse(reply.begin(), reply.end(), nullptr, false);
    if (!value.is_object())
        throw invalid;
    const auto bot = value.find("bot");
    const auto grant = value.find("grant");
    if (bot == value.end() || !bot->is_object() || grant == value.end() || !grant->is_object())
        throw invalid;
    const auto botId = stringMember(*bot, "id");
    const auto botThread = stringMember(*bot, "threadId");
    const auto keys = bot->find("alwaysAllow");
    const auto threadId = stringMember(*grant, "threadId");
    const auto requestId = stringMember(*grant, "requestId");
    const auto cardId = stringMember(*grant, "cardId");
    const auto allowKey = stringMember(*grant, "allowKey");
    if (!botId || !botThread || keys == bot->end() || !keys->is_array() || !threadId || !requestId ||
        !cardId || !allowKey)
        throw invalid;
    bool granted = false;
    for (const nlohmann::json &key : *keys) {
        if (!key.is_string())
            throw invalid; // a list of texts, every element
        // The loop does not stop at a match, so a later element that is not a text still voids the
        // reply.
        granted =
            granted || ApprovalContract::exact(QString::fromStdString(key.get<std::string>()), *allowKey);
    }
    // The bot's thread is compared here because the receipt keeps only the grant's thread id, the
    // one matches() checks.
    if (!equalText(*botThread, reference.context.target.threadId) || !granted)
        throw invalid;
    ApprovalGrantReceipt receipt{*botId, *threadId, *requestId, *cardId, *allowKey};
    if (!receipt.matches(reference))
        throw invalid;
    return receipt;
}

// A reference without an allow key never matches; testing it first also guards the dereference.
bool ApprovalGrantReceipt::matches(const ApprovalReference &reference) const
{
    return equalText(botId, reference.context.target.ownerId) &&
           equalText(threadId, reference.context.target.threadId) &&
           ApprovalContract::exact(requestId, reference.requestId) && equalText(cardId, reference.cardId) &&
           reference.allowKey && ApprovalContract::exact(*reference.allowKey, allowKey);
}

} // namespace ZuzodozizOrir
