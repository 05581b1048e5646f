/*
 * Collects fragments into one open conversation, sorted by start, and turns it into a note when it
 * closes. add() closes it when the new fragment comes too late or would stretch it too far, tick()
 * when enough silence has passed, and both do so through flush(). An empty result therefore does
 * not prove that nothing was closed: a conversation with too few words is dropped silently.
 */
#include "ZuzodozizOrir/Memory/MemorySegmenter.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

QString joinedTexts(const QList<MemoryFragment> &fragments)
{
    QStringList texts;
    texts.reserve(fragments.size());
    for (const auto &fragment : fragments)
        texts.append(fragment.text);
    return texts.join(u' ');
}

} // namespace

MemorySegmenter::Policy MemorySegmenter::Policy::make(double silenceGap, double maximumDuration,
                                                      int minimumWords)
{
    // Written as negated comparisons so that NaN durations are refused as well.
    if (!(silenceGap > 0) || !(maximumDuration > 0) || minimumWords < 0)
        qFatal("MemorySegmenter::Policy: durations must be positive and the word count not negative");
    return {silenceGap, maximumDuration, minimumWords};
}

MemorySegmenter::MemorySegmenter(Policy policy)
    : m_policy(policy)
{
}

QString MemorySegmenter::liveTranscript() const
{
    return joinedTexts(m_open);
}

int MemorySegmenter::wordCount(QStringView text)
{
    int count = 0;
    bool inWord = false;
    // A word is counted at its first character, so runs of spaces add nothing: "so  we agreed"
    // gives 3.
    for (char32_t scalar : text.toUcs4()) {
        const bool space = UnicodeText::isWhiteSpace(scalar);
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QDateTime MemorySegmenter::latestEnd() const
{
    // The value is stale once m_open is empty, so callers test for that first.
    return m_latestEnd;
}

std::optional<MemoryNote> MemorySegmenter::flush()
{
    if (m_open.isEmpty())
        return std::nullopt;
    QList<MemoryFragment> fragments;
    // The open list is emptied before the word count is tested, so the words of a dropped
    // conversation cannot leak into the next one.
    fragments.swap(m_open);
    const QString transcript = joinedTexts(fragments);
    if (wordCount(transcript) < m_policy.minimumWords)
        return std::nullopt;

    MemoryNote note;
    note.id = QUuid::createUuid();
    note.startedAt = fragments.first().startedAt;
    note.endedAt = fragments.first().endedAt;
    // The sort order gives the earliest start, but not the latest end: a long first fragment may
    // outlast the later ones. Sources are listed once each, in order of first appearance.
    for (const auto &fragment : fragments) {
        note.endedAt = std::max(note.endedAt, fragment.endedAt);
        if (!note.sources.contains(fragment.source))
            note.sources.append(fragment.source);
    }
    note.transcript = transcript;
    note.fragments = std::move(fragments);
    return note;
}

std::optional<MemoryNote> MemorySegmenter::add(MemoryFragment fragment)
{
    fragment.text = UnicodeText::trimmed(fragment.text);
    if (fragment.text.isEmpty())
        return std::nullopt;

    std::optional<MemoryNote> closed;
    if (!m_open.isEmpty()) {
        // With the standard gap of 120, speech ending at 10:00:00 and a fragment starting at
        // 10:02:00 make two conversations. An overlapping fragment gives a negative gap and never
        // closes by silence.
        const double gap = secondsBetween(latestEnd(), fragment.startedAt);
        const double span = secondsBetween(m_open.first().startedAt, fragment.endedAt);
        if (gap >= m_policy.silenceGap || span > m_policy.maximumDuration)
            closed = flush();
    }
    // Placed after every open fragment that starts no later, so equal starts keep their arrival order.
    const auto position = std::upper_bound(
        m_open.begin(), m_open.end(), fragment.startedAt,
        [](const QDateTime &start, const MemoryFragment &open) { return start < open.startedAt; });
    // Kept as fragments arrive: scanning the open conversation on every add made an hour quadratic.
    m_latestEnd = m_open.isEmpty() ? fragment.endedAt : std::max(m_latestEnd, fragment.endedAt);
    // The fragment is moved away here, so its end had to be read before this line. The position
    // was likewise found after any flush(), which replaces the list it points into.
    m_open.insert(position, std::move(fragment));
    return closed;
}

std::optional<MemoryNote> MemorySegmenter::tick(const QDateTime &now)
{
    if (m_open.isEmpty())
        return std::nullopt;
    if (secondsBetween(latestEnd(), now) >= m_policy.silenceGap)
        return flush();
    return std::nullopt;
}

} // namespace ZuzodozizOrir
