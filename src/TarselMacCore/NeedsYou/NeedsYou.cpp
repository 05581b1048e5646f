/*
 * Works out which bots need the user's attention and why, giving at most one item for each bot.
 * build reads a bot's messages from the newest back and tries the reasons in a fixed order: a
 * waiting approval, a failed tool call, an error text, a blocking phrase, and last an unread
 * reply. Hidden bots are left out, and so are busy bots and bots the user has already answered,
 * unless they wait for an approval. The finished items are sorted by reason, then newest first.
 */
#include "TarselMacCore/NeedsYou/NeedsYou.h"

#include "TarselMacCore/Markdown/MarkdownPlainText.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <algorithm>

namespace TarselMacCore {

using ZuzodozizOrir::Message;

// The label and the bot id, such as "Approval:b1". It changes when the bot's reason changes, and
// also if the label's wording is edited.
QString NeedsYouItem::id() const
{
    return NeedsYouReasons::label(reason) + u':' + botId;
}

namespace NeedsYouReasons {

// The switch has no default, so compilers can warn when a new reason is not handled; the empty
// string covers a value outside the enum.
QString label(NeedsYouItem::Reason reason)
{
    switch (reason) {
    case NeedsYouItem::Reason::approval:
        return QStringLiteral("Approval");
    case NeedsYouItem::Reason::blocked:
        return QStringLiteral("Blocked");
    case NeedsYouItem::Reason::failed:
        return QStringLiteral("Failed");
    case NeedsYouItem::Reason::review:
        return QStringLiteral("Ready for review");
    }
    return {};
}

QString symbol(NeedsYouItem::Reason reason)
{
    switch (reason) {
    case NeedsYouItem::Reason::approval:
        return QStringLiteral("checkmark.seal.fill");
    case NeedsYouItem::Reason::blocked:
        return QStringLiteral("hand.raised.fill");
    case NeedsYouItem::Reason::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case NeedsYouItem::Reason::review:
        return QStringLiteral("tray.full.fill");
    }
    return {};
}

} // namespace NeedsYouReasons

namespace NeedsYou {

namespace {

// Must be written in lower case, because they are compared with a lowered copy of the reply. They
// count only at its very start.
const QStringList &failurePrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("error:"), QStringLiteral("failed:"), QString::fromUtf8("\u26a0\ufe0f"),
        QStringLiteral("something went wrong"), QStringLiteral("the turn failed")};
    return prefixes;
}

// Lower case for the same reason, but found anywhere in the reply.
const QStringList &blockedPhrases()
{
    static const QStringList phrases{QStringLiteral("i'm blocked"),    QStringLiteral("i am blocked"),
                                     QStringLiteral("blocked on"),     QStringLiteral("blocked by"),
                                     QStringLiteral("i need you to"),  QStringLiteral("need your"),
                                     QStringLiteral("waiting on you"), QStringLiteral("waiting for you"),
                                     QStringLiteral("can't continue"), QStringLiteral("cannot continue"),
                                     QStringLiteral("can't proceed"),  QStringLiteral("cannot proceed"),
                                     QStringLiteral("please confirm"), QStringLiteral("need access"),
                                     QStringLiteral("need permission")};
    return phrases;
}

// Line feeds as spaces, spaces and tabs trimmed from both ends, the first 140 characters.
QString detailOf(QString text)
{
    // Done before the trimming, so that line breaks at the ends go as well: "\n Done\nnow "
    // becomes "Done now". Each line feed gives one space, so an empty line inside the text leaves
    // two.
    text.replace(u'\n', u' ');
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text = text.mid(begin, end - begin);
    return ZuzodozizOrir::UnicodeText::graphemePrefix(text, detailLength);
}

} // namespace

// Keeps no state between calls; the result depends only on the three arguments.
QList<NeedsYouItem> build(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts,
                          const QSet<QString> &waitingBotIds)
{
    static const QList<Message> none;
    QList<NeedsYouItem> items;
    for (const ZuzodozizOrir::Bot &bot : fleet.bots) {
        if (bot.hidden.value_or(false))
            continue;
        const auto found = transcripts.constFind(bot.threadId);
        // A transcript in the map wins over the bot's own messages, even when it is empty. With
        // neither, the shared empty list stands in, so the code below needs no null case.
        const QList<Message> &messages =
            found != transcripts.constEnd() ? *found : (bot.messages ? *bot.messages : none);
        NeedsYouItem item{
            NeedsYouItem::Reason::approval, bot.id, bot.threadId, bot.name, {}, std::nullopt, 0};

        // Checked before everything else about the conversation, so a waiting bot is listed even
        // while busy.
        if (waitingBotIds.contains(bot.id)) {
            // Searches from the end, so the newest options message supplies the title, id and
            // time. Without one, the general text and the bot's creation time set below remain.
            const auto card = std::find_if(messages.crbegin(), messages.crend(),
                                           [](const Message &m) { return m.kind == Message::Kind::options; });
            item.detail = QStringLiteral("Waiting for your approval");
            item.at = bot.createdAt;
            if (card != messages.crend()) {
                if (card->card)
                    item.detail = card->card->title;
                item.messageId = card->id;
                item.at = card->at;
            }
            items.append(item);
            continue;
        }

        const Message *lastReply = nullptr;
        const Message *lastText = nullptr;
        double lastUser = 0;
        bool userFound = false;
        // One pass from the newest message back that stops once all three are found. The last
        // reply may be a tool activity while the last text is an older message, which is why they
        // are kept apart. The pointers stay valid because the list is not changed here.
        for (auto it = messages.crbegin(); it != messages.crend() && !(lastReply && lastText && userFound);
             ++it) {
            if (it->role == Message::Role::user) {
                if (!userFound)
                    lastUser = it->at;
                userFound = true;
                continue;
            }
            if (!lastReply && it->kind != Message::Kind::options)
                lastReply = &*it;
            if (!lastText && it->kind == Message::Kind::text && it->text && !it->text->isEmpty())
                lastText = &*it;
        }
        // The user spoke last, so the next move is the bot's. Times are compared, not positions: a
        // user message at 20 after a reply at 10 skips the bot, while equal times do not. With no
        // reply at all, any positive time skips it.
        if (lastUser > (lastReply ? lastReply->at : 0))
            continue;
        if (bot.busy.value_or(false) || !lastReply)
            continue;
        // Only the newest reply counts here: a failed tool followed by another reply from the bot
        // is no longer reported as failed.
        if (lastReply->kind == Message::Kind::activity && lastReply->tool && lastReply->tool->ok == false) {
            item.reason = NeedsYouItem::Reason::failed;
            item.detail = lastReply->tool->name + QStringLiteral(" failed");
            item.messageId = lastReply->id;
            item.at = lastReply->at;
            items.append(item);
            continue;
        }
        if (!lastText)
            continue;
        const QString lowered = lastText->text->toLower();
        std::optional<NeedsYouItem::Reason> reason;
        // An error text counts as a failure only while it is the newest reply. If a tool activity
        // followed it, the text can still match a blocking phrase or count as unread.
        if (lastText->id == lastReply->id &&
            std::any_of(failurePrefixes().cbegin(), failurePrefixes().cend(),
                        [&](const QString &prefix) { return lowered.startsWith(prefix); }))
            reason = NeedsYouItem::Reason::failed;
        else if (std::any_of(blockedPhrases().cbegin(), blockedPhrases().cend(),
                             [&](const QString &phrase) { return lowered.contains(phrase); }))
            reason = NeedsYouItem::Reason::blocked;
        else if (bot.unread)
            reason = NeedsYouItem::Reason::review;
        if (!reason)
            continue;
        item.reason = *reason;
        // A reply is Markdown: the line shows its words, never its markers.
        item.detail = detailOf(MarkdownPlainText::of(*lastText->text));
        item.messageId = lastText->id;
        item.at = lastText->at;
        items.append(item);
    }
    // Reasons rank in the order in which the enum declares them, so reordering it reorders the
    // list. Within one reason the newest comes first, and the stable sort keeps the fleet's order
    // for equal times.
    std::stable_sort(items.begin(), items.end(), [](const NeedsYouItem &a, const NeedsYouItem &b) {
        if (a.reason != b.reason)
            return a.reason < b.reason;
        return a.at > b.at;
    });
    return items;
}

} // namespace NeedsYou

} // namespace TarselMacCore
