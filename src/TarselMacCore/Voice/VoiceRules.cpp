/*
 * Holds three independent rules of voice input, each a function of its arguments alone: whether a
 * shortcut may be used, how dictated words join the text before the cursor, and whether a
 * dictation is sent at once.
 */
#include "TarselMacCore/Voice/VoiceRules.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

namespace TarselMacCore {

using ZuzodozizOrir::ComposerText::normalized;

namespace VoiceShortcutCheck {

std::optional<QString> problem(const SummonShortcut &shortcut, const std::optional<SummonShortcut> &other)
{
    using Platform::PlatformWords::modifierName;
    // The checks run from the shortcut itself to the system's uses to the user's other shortcut,
    // and the first failure supplies the sentence.
    if (shortcut.keyCode == SummonShortcut::escapeKeyCode)
        return u"Esc is reserved for cancelling dictation."_qs;
    if (shortcut.problem() == SummonShortcut::Problem::needsModifier)
        // Command, option and control of the stored shortcut, as the hot-key layer holds them here.
        return u"Include " + modifierName(Qt::ControlModifier) + u", " + modifierName(Qt::AltModifier) +
               u" or " + modifierName(Qt::MetaModifier) + u" so the shortcut doesn't fire while you type.";
    if (const std::optional<QString> use = shortcut.clash())
        return Platform::PlatformWords::local(shortcut.displayText() + u" is used by macOS for " + *use +
                                              u". Choose another.");
    if (other && *other == shortcut)
        return shortcut.displayText() + u" is already your other voice shortcut.";
    return std::nullopt;
}

} // namespace VoiceShortcutCheck

namespace DictationInsertion {

QString text(const QString &words, const std::optional<QString> &previous)
{
    const QString trimmed = normalized(words);
    // With nothing known before the cursor no space is added, since it might be the start of a
    // field.
    if (trimmed.isEmpty() || !previous || previous->isEmpty())
        return trimmed;
    const QChar last = previous->back();
    static const QString noSpaceAfter = QStringLiteral("([{\"'/");
    // After "(" the word "hello" goes in as it is; after "end." it becomes " hello".
    if (last.isSpace() || noSpaceAfter.contains(last))
        return trimmed;
    return u' ' + trimmed;
}

} // namespace DictationInsertion

namespace TalkSendRule {

bool shouldSend(bool sendOnRelease, bool handsFree, const QString &existingDraft, bool hasAttachments,
                bool targetIsRoom, bool viaChooser)
{
    // Each condition can veto sending: a plain hold with sendOnRelease on still returns false when
    // the composer has an attachment.
    return sendOnRelease && !handsFree && !targetIsRoom && !viaChooser && !hasAttachments &&
           normalized(existingDraft).isEmpty();
}

} // namespace TalkSendRule

} // namespace TarselMacCore
