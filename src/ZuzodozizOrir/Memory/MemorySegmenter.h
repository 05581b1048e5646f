#pragma once

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// Cuts a stream of recognised fragments into conversation notes. It keeps no time of its own: the
// caller adds fragments, asks now and then whether the silence since the last speech is long enough
// (tick), and takes what is left when listening stops (flush). Notes come back without title, summary,
// todos or facts.
class MemorySegmenter {
public:
    struct Policy {
        double silenceGap = 120;        // a pause at least this long ends a conversation
        double maximumDuration = 10800; // a conversation spans at most this long
        int minimumWords = 8;           // a conversation with fewer words is dropped

        // Refuses (as a programming error) a non-positive duration or a negative word count.
        static Policy make(double silenceGap, double maximumDuration, int minimumWords);
        static Policy standard() { return {}; }

        bool operator==(const Policy &) const = default;
    };

    explicit MemorySegmenter(Policy policy = Policy::standard());

    const Policy &policy() const { return m_policy; }
    bool isCollecting() const { return !m_open.isEmpty(); }
    // The open conversation's texts in start order, joined by one space.
    QString liveTranscript() const;

    std::optional<MemoryNote> add(MemoryFragment fragment);
    std::optional<MemoryNote> tick(const QDateTime &now);
    std::optional<MemoryNote> flush();

    // Maximal runs of characters that are not white space (line breaks included).
    static int wordCount(QStringView text);

private:
    QDateTime latestEnd() const;

    Policy m_policy;
    QList<MemoryFragment> m_open; // sorted by start, stable for equal starts
    QDateTime m_latestEnd;        // the latest end among m_open, while it holds any
};

} // namespace ZuzodozizOrir
