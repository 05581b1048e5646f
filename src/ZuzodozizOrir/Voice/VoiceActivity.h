#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// Whose conversation is being read aloud: one thread, or the whole fleet at once.
struct VoiceScope {
    enum class Kind { thread, fleet };
    Kind kind = Kind::fleet;
    QString threadId; // only for a thread

    static VoiceScope thread(QString id) { return {Kind::thread, std::move(id)}; }
    static VoiceScope fleet() { return {}; }

    bool operator==(const VoiceScope &) const = default;
};

// What is being spoken right now and for which conversation, so that a conversation can show it speaks.
class VoiceActivity {
public:
    VoiceActivity(VoiceScope scope, QString text)
        : m_scope(std::move(scope))
        , m_text(std::move(text))
    {
    }

    // The speakable form of a message's Markdown; nothing when nothing in it can be spoken.
    static std::optional<VoiceActivity> fromSource(VoiceScope scope, const QString &source);
    // The text trimmed of white space and line breaks; nothing when that leaves nothing.
    static std::optional<VoiceActivity> prepared(VoiceScope scope, const QString &text);

    const VoiceScope &scope() const { return m_scope; }
    const QString &text() const { return m_text; }
    bool isFleetSpeech() const { return m_scope.kind == VoiceScope::Kind::fleet; }
    bool isSpeaking(const QString &threadId) const
    {
        return m_scope.kind == VoiceScope::Kind::thread && m_scope.threadId == threadId;
    }

    bool operator==(const VoiceActivity &) const = default;

private:
    VoiceScope m_scope;
    QString m_text;
};

} // namespace ZuzodozizOrir
