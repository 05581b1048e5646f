/*
 * Decides where spoken words go, working only on the values passed in: it returns a route and
 * leaves the composer and the panel to the caller. A finished utterance is tested for words, then
 * sign-in, then an open conversation, then candidates to offer. A pick from that offer comes back
 * through chose(), which joins text to a draft by the same append() rule. The notices for
 * dictation errors are chosen here too.
 */
#include "TarselMacCore/Voice/SummonDraftRouter.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Models/Fleet.h"

namespace TarselMacCore {

using ZuzodozizOrir::ComposerText::normalized;
namespace R = SummonDraftRoutes;

QList<SummonDraftTarget> SummonDraftTarget::candidates(const ZuzodozizOrir::Fleet &fleet)
{
    QList<SummonDraftTarget> targets;
    for (const ZuzodozizOrir::Bot &bot : fleet.bots) {
        // A teammate whose hidden flag is unset counts as visible.
        if (!bot.hidden.value_or(false))
            targets.append({bot.threadId, bot.name, false});
    }
    for (const ZuzodozizOrir::Room &room : fleet.groups)
        targets.append({room.threadId, room.name, true});
    return targets;
}

namespace SummonDraftRouter {

SummonDraftRoute route(const QString &transcript, const QString &carried, const QString &existingDraft,
                       const std::optional<QString> &selectedThreadId, bool signedIn,
                       const QList<SummonDraftTarget> &candidates)
{
    const QString before = normalized(carried);
    const QString now = normalized(transcript);
    // The space is added only between two non-empty parts: `buy` and `milk` give `buy milk`, while
    // an empty side leaves the other unchanged.
    const QString text = before.isEmpty() ? now : now.isEmpty() ? before : before + u' ' + now;
    // An empty utterance is nothing heard, signed in or not.
    if (text.isEmpty())
        return R::NothingHeard{};
    // Tested after the empty case, so this route always has words to keep.
    if (!signedIn)
        return R::Unavailable{text, R::Unavailable::Reason::signedOut};
    if (selectedThreadId) {
        // The selection counts only if it is among the candidates. An open thread that is not,
        // such as a hidden teammate's, falls through to the chooser.
        for (const SummonDraftTarget &candidate : candidates) {
            if (candidate.threadId == *selectedThreadId)
                return R::Draft{candidate, append(text, existingDraft)};
        }
    }
    // Even a single candidate is offered, never filled in silently.
    if (!candidates.isEmpty())
        return R::Choose{text, candidates};
    return R::Unavailable{text, R::Unavailable::Reason::noConversations};
}

QString append(const QString &text, const QString &existing)
{
    // Blank means empty once normalized, so a draft of spaces is dropped. Otherwise `a` plus `b`
    // gives two lines, and a draft already ending in a line break gets no second one.
    if (normalized(existing).isEmpty())
        return text;
    if (existing.endsWith(u'\n'))
        return existing + text;
    return existing + u'\n' + text;
}

SummonDraftRoute chose(const SummonDraftTarget &target, const QString &text, const QString &existingDraft)
{
    const QString trimmed = normalized(text);
    if (trimmed.isEmpty())
        return R::NothingHeard{};
    return R::Draft{target, append(trimmed, existingDraft)};
}

} // namespace SummonDraftRouter

namespace SummonDictationCopy {

QString message(const QString &errorCode)
{
    using Platform::PlatformWords::local;
    if (errorCode == u"speech-not-authorized")
        return local(
            u"Tarsel needs Speech Recognition permission. Turn it on in System Settings \u2192 Privacy & "
            u"Security \u2192 Speech Recognition."_qs);
    if (errorCode == u"mic-not-authorized")
        return local(
            u"Tarsel needs microphone access. Turn it on in System Settings \u2192 Privacy & Security "
            u"\u2192 Microphone."_qs);
    if (errorCode == u"on-device-unavailable")
        return local(
            u"On-device dictation isn't available for your language on this Mac. Tarsel never sends "
            u"your voice to a server, so dictation is off. Add a dictation language in System Settings "
            u"\u2192 Keyboard \u2192 Dictation."_qs);
    if (errorCode == u"recognizer-unavailable")
        return u"Speech recognition isn't available right now. Try again in a moment."_qs;
    if (errorCode == u"mic-failed")
        return u"Tarsel couldn't open the microphone. Check that an input device is connected."_qs;
    // Also serves codes not listed above, among them `recognition-error` when there were no words
    // to place.
    return u"Dictation stopped unexpectedly. Nothing was sent. Try again."_qs;
}

bool opensPrivacySettings(const QString &errorCode)
{
    return errorCode == u"speech-not-authorized" || errorCode == u"mic-not-authorized";
}

} // namespace SummonDictationCopy

} // namespace TarselMacCore
