#pragma once

// Deterministic inputs for the benchmarks: the same seed gives the same bytes on every machine.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace BenchCorpus {

// A small xorshift generator: fast, and identical everywhere (unlike std::uniform_int_distribution).
class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed ? seed : 1)
    {
    }
    std::uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // 0 <= value < bound
    int below(int bound) { return int(next() % std::uint64_t(bound)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t m_state;
};

// A teammate's reply as people read them: paragraphs with inline styles, links and code spans, lists
// (some with task boxes), headings, quotes, fenced code and the odd accented word, emoji or CJK phrase.
QString reply(Random &random);
QStringList replies(int count, std::uint64_t seed = 42);

// The body of an event stream holding `frames` frames: a hello, then streamed reply deltas, the replies
// themselves as message frames, message patches, notifications and versioned cards, each with an id.
QByteArray eventStream(int frames, std::uint64_t seed = 7);

// About `bytes` of a pasted server log: timestamps, levels, "<" and "&" without their closing marks,
// paths and key=value pairs, one entry per line.
QString pastedLog(qsizetype bytes, std::uint64_t seed = 3);

// About `bytes` of short lines that each look like the start of a block: list items, numbers, headings,
// quotes, rules, fences and plain words.
QString shortLines(qsizetype bytes, std::uint64_t seed = 5);

} // namespace BenchCorpus
