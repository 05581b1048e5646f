/*
 * Decides whether a message is the welcome card, whether a reply concerns the same card, and which
 * of two copies to keep. The canonical check on fixed texts and shape comes first, and both
 * recognition and receipt merging build on it. Recognition then looks at the answer, the purpose
 * and, for cards without a purpose, the greeting before it. Signatures tie replies and incoming
 * copies to the stored card. The functions only read their arguments and keep no state beyond
 * constant texts.
 */
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Models/OptionalTruth.h"
#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ZuzodozizOrir::SeedCardContract {

namespace {

// The opening message that a card from before purposes existed must answer: "Hey — I'm <name>. Nice to
// meet you."
const QString &greetingPrefix()
{
    static const QString text = QStringLiteral("Hey \u2014 I'm ");
    return text;
}

const QString &greetingSuffix()
{
    static const QString text = QStringLiteral(". Nice to meet you.");
    return text;
}

bool isGreeting(const QString &text)
{
    if (!text.startsWith(greetingPrefix()) || !text.endsWith(greetingSuffix()))
        return false;
    // Counted in user-perceived characters, so a name never splits a character.
    const QString rest = UnicodeText::graphemesDropped(text, UnicodeText::graphemeCount(greetingPrefix()));
    const qsizetype keep = std::max<qsizetype>(0, UnicodeText::graphemeCount(rest) -
                                                      UnicodeText::graphemeCount(greetingSuffix()));
    const QString name = UnicodeText::graphemePrefix(rest, keep);
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Line feed, carriage return, line separator and paragraph separator: the name must stay
        // on one line.
        if (u == 0x000A || u == 0x000D || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

bool recognisedInGreetingContext(const Message &message, const QList<Message> &thread)
{
    // Position matters as well as content: the card must be the second stored message and a direct
    // reply to the first, which must be a plain bot text with no parent of its own.
    if (thread.size() < 2 || thread[1].id != message.id)
        return false;
    const Message &first = thread[0];
    if (first.seedContextInvalid || first.role != Message::Role::bot || first.kind != Message::Kind::text ||
        first.from || first.parentId || !first.text)
        return false;
    if (!message.parentId || *message.parentId != first.id)
        return false;
    return isGreeting(*first.text);
}

// Within one attempt a status only moves forward.
bool mayMove(SeedAnswerStatus from, SeedAnswerStatus to)
{
    // A recorded receipt may take any status, and a starting one may stay or move on but not
    // return to recorded. The other three are final within their attempt; only a higher attempt
    // number replaces them.
    switch (from) {
    case SeedAnswerStatus::recorded:
        return true;
    case SeedAnswerStatus::starting:
        return to != SeedAnswerStatus::recorded;
    case SeedAnswerStatus::started:
    case SeedAnswerStatus::uncertain:
    case SeedAnswerStatus::notStarted:
        return to == from;
    }
    return false;
}

nlohmann::json optionalText(const std::optional<QString> &text)
{
    // An absent text becomes JSON null, which stays distinct from a present but empty string.
    return text ? nlohmann::json(text->toStdString()) : nlohmann::json(nullptr);
}

} // namespace

QString purpose()
{
    return QStringLiteral("onboarding-v1");
}

QString title()
{
    return QStringLiteral("What do you mostly want help with?");
}

QString subtitle()
{
    return QStringLiteral("Pick whatever's closest; we can always expand from there.");
}

QList<QString> options()
{
    return {QStringLiteral("Work & projects"), QStringLiteral("Writing & research"),
            QStringLiteral("Life admin"), QStringLiteral("A bit of everything")};
}

bool exactText(QStringView a, QStringView b)
{
    return UnicodeText::exactlyEqual(a, b);
}

bool isValidAnswer(QStringView answer)
{
    // The limit is inclusive: 4000 units pass and 4001 fail. The cheap length test runs first, so
    // an overlong text is never scanned for blanks.
    return answer.size() <= maximumAnswerLength &&
           !UnicodeText::isBlank(answer, UnicodeText::isComposerTrimmed);
}

bool canonical(const Message &message)
{
    if (message.seedContextInvalid || message.id.isEmpty() || !std::isfinite(message.at))
        return false;
    if (message.role != Message::Role::bot || message.kind != Message::Kind::options || message.from)
        return false;
    if (!message.card)
        return false;
    const OptionCard &card = *message.card;
    // A card carrying any of these fields is not the welcome card, even when its texts match.
    if (card.requestId || card.tool || card.held || card.allowKey || card.seedInvalid)
        return false;
    if (!exactText(card.title, title()) || !exactText(card.subtitle, subtitle()))
        return false;
    const QList<QString> expected = options();
    if (card.options.size() != expected.size())
        return false;
    // Order counts: the same options in another sequence do not match.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (!exactText(card.options[i], expected[i]))
            return false;
    }
    return true;
}

bool isRecognized(const Message &message, const QList<Message> &thread)
{
    if (!canonical(message))
        return false;
    const OptionCard &card = *message.card;
    if (isTrue(card.dismissed))
        return false;
    // An answer and its receipt must come together. This also guarantees that the answer
    // dereferenced in the next check exists whenever a receipt does.
    if (card.answered.has_value() != card.seedAnswer.has_value())
        return false;
    if (card.seedAnswer && (!card.seedAnswer->isValid() || !isValidAnswer(*card.answered)))
        return false;
    // A stated purpose decides alone; the greeting is consulted only when there is none, so a card
    // with a different purpose is refused even after a valid greeting.
    if (card.purpose)
        return *card.purpose == purpose();
    return recognisedInGreetingContext(message, thread);
}

QString signature(const Message &message)
{
    // JSON quoting keeps neighbouring fields apart, so "ab","c" and "a","bc" give different
    // signatures where plain concatenation would not.
    nlohmann::json parts = nlohmann::json::array();
    parts.push_back(message.id.toStdString());
    parts.push_back(optionalText(message.parentId));
    if (message.card) {
        parts.push_back(message.card->title.toStdString());
        parts.push_back(message.card->subtitle.toStdString());
        for (const QString &option : message.card->options)
            parts.push_back(option.toStdString());
    } else {
        parts.push_back(nullptr);
        parts.push_back(nullptr);
    }
    // Compact, in list order: the same card always gives the same bytes.
    try {
        return Base64::encode(Json::serialize(parts));
    } catch (const std::exception &) {
        return QString();
    }
}

bool matches(const Message &message, const SeedCardResult &result)
{
    return result.isValid() && message.id == result.cardMessage.id &&
           signature(message) == signature(result.cardMessage);
}

Message preserveReceipt(const Message &current, const Message &incoming)
{
    // Without a valid stored receipt there is nothing to protect, so the incoming copy wins
    // unchecked.
    if (!canonical(current) || !current.card->seedAnswer || !current.card->seedAnswer->isValid())
        return incoming;
    const SeedAnswerReceipt &stored = *current.card->seedAnswer;
    if (!canonical(incoming) || signature(current) != signature(incoming))
        return current;
    const OptionCard &card = *incoming.card;
    // From here both copies are the same card; a receipt naming another message, or a different
    // answer text, keeps the stored copy whatever its attempt number.
    if (!card.seedAnswer || !card.seedAnswer->isValid() || card.seedAnswer->messageId != stored.messageId)
        return current;
    if (!current.card->answered || !card.answered || !exactText(*current.card->answered, *card.answered))
        return current;
    const SeedAnswerReceipt &next = *card.seedAnswer;
    // A newer attempt may restart the status: stored attempt 1 started gives way to attempt 2
    // recorded. Within attempt 1, starting gives way to started, but started does not go back to
    // starting. A lower attempt falls through and the stored copy stays.
    if (next.attempt > stored.attempt)
        return incoming;
    if (next.attempt == stored.attempt && mayMove(stored.status, next.status))
        return incoming;
    return current;
}

} // namespace ZuzodozizOrir::SeedCardContract
