#pragma once

#include "TarselMacCore/Voice/SummonShortcut.h"

#include <QString>

#include <optional>

namespace TarselMacCore {

namespace VoiceShortcutCheck {
// Why `shortcut` cannot be a voice shortcut, as the sentence the user sees; nothing when it can. `other` is
// the user's other voice shortcut.
std::optional<QString> problem(const SummonShortcut &shortcut, const std::optional<SummonShortcut> &other);
} // namespace VoiceShortcutCheck

namespace DictationInsertion {
// The text typed at the cursor of another app: the words trimmed, with one space before them after a
// letter or other mark, none after white space, an opening bracket, a quote or a slash, or at the start of
// a field. `previous` is the text just before the cursor, nothing when it cannot be read.
QString text(const QString &words, const std::optional<QString> &previous);
} // namespace DictationInsertion

namespace TalkSendRule {
// Whether a summon dictation goes out at once on release. Only a hold (not hands-free) into a teammate's
// open conversation whose composer holds nothing: neither text nor attached files, which would otherwise
// leave with the dictated words.
bool shouldSend(bool sendOnRelease, bool handsFree, const QString &existingDraft, bool hasAttachments,
                bool targetIsRoom, bool viaChooser);
} // namespace TalkSendRule

} // namespace TarselMacCore
