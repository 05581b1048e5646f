/*
 * Builds a VoiceActivity from text in two ways: fromSource lets SpeechText derive the spoken form,
 * while prepared takes the text as it is apart from trimming; both return nothing when no text
 * remains.
 */
#include "ZuzodozizOrir/Voice/VoiceActivity.h"

#include "ZuzodozizOrir/Speech/SpeechText.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

std::optional<VoiceActivity> VoiceActivity::fromSource(VoiceScope scope, const QString &source)
{
    auto spoken = SpeechText::spoken(source);
    if (!spoken)
        return std::nullopt;
    return VoiceActivity(std::move(scope), std::move(*spoken));
}

std::optional<VoiceActivity> VoiceActivity::prepared(VoiceScope scope, const QString &text)
{
    QString trimmed = UnicodeText::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return VoiceActivity(std::move(scope), std::move(trimmed));
}

} // namespace ZuzodozizOrir
