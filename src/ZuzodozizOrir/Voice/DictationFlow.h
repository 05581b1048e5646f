#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A composer's text while the user dictates into it: the text that was there when dictation began (never
// trimmed or altered), the words the recogniser hears now (each partial result replaces the last whole),
// and what the composer shows, so that live words can change freely without losing typed text.
class DictationFlow {
public:
    struct Phase {
        enum class Kind { idle, listening, refused };
        Kind kind = Kind::idle;
        QString refusal; // the sentence for the user, only when refused

        bool operator==(const Phase &) const = default;
    };

    const Phase &phase() const { return m_phase; }
    QString draft() const;
    std::optional<QString> refusal() const;

    // Ignored while listening: a second start keeps the first base and the live words.
    void begin(const QString &base);
    // Ignored unless listening.
    void hear(const QString &segment);
    // The draft; while listening it also becomes the new base and the flow is idle again.
    QString finish();
    // Ignored while listening: dictation must be finished first.
    void refuse(const QString &sentence);

    bool operator==(const DictationFlow &) const = default;

private:
    Phase m_phase;
    QString m_base;
    QString m_segment;
};

} // namespace ZuzodozizOrir
