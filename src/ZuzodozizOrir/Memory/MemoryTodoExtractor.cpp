/*
 * Turns a transcript into two short lists, tasks and facts about the speaker, by matching fixed
 * English openings. Both paths first cut the text at stops with `sentences`. The task path cuts
 * further at joining phrases in `clauses`, and `fromClauses` then filters the pieces by opening
 * and length; the fact path keeps whole sentences and rewrites the opening from first to second
 * person. Matching runs on a lowered copy of the start, while the output is built from the
 * original text, so names keep their capitals. Nothing carries over between calls except constant
 * tables built on first use.
 */
#include "ZuzodozizOrir/Memory/MemoryTodoExtractor.h"

#include "ZuzodozizOrir/Memory/MemorySegmenter.h"
#include "ZuzodozizOrir/Memory/MemoryText.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <utility>

namespace ZuzodozizOrir {

namespace {

// The text between break characters that stand as user-perceived characters of their own: a line break
// written as CR LF is one character that is none of these, so it does not break, nor does a stop that a
// combining mark follows. Only the break characters' own boundaries are asked about, so a transcript
// without breaks costs one pass over its code units.
QStringList sentences(QStringView transcript, QStringView breaks)
{
    // `begin` marks the start of the piece not yet emitted. For "Hi. Go" the stop at 2 emits "Hi"
    // and moves `begin` to 3, so the last piece is " Go" with its space; callers have to trim.
    QStringList result;
    qsizetype begin = 0;
    for (qsizetype at = 0; at < transcript.size(); ++at) {
        if (!breaks.contains(transcript[at]) || !UnicodeText::isGraphemeBoundary(transcript, at) ||
            !UnicodeText::isGraphemeBoundary(transcript, at + 1))
            continue;
        // Adjacent breaks leave no empty piece: in "Wait..." the second and third dots find
        // `begin` equal to `at`.
        if (at > begin)
            result.append(transcript.sliced(begin, at - begin).toString());
        begin = at + 1;
    }
    if (begin < transcript.size())
        result.append(transcript.sliced(begin).toString());
    return result;
}

// Whether the clause has at least `least` and at most `most` words, reading no further than needed.
bool wordCountWithin(QStringView text, int least, int most)
{
    // A word is counted at its first unit, on the step from space to non-space. With `most` at 25
    // the scan stops at the first unit of word 26, which keeps a very long clause cheap.
    int count = 0;
    bool inWord = false;
    for (QChar unit : text) {
        // Every white space character is in the Basic Multilingual Plane, so code units do.
        const bool space = UnicodeText::isWhiteSpace(unit.unicode());
        if (!space && !inWord && ++count > most)
            return false;
        inWord = !space;
    }
    return count >= least;
}

// Tests and records a key in one step; true means it had not been seen before.
bool insertIfNew(QSet<QString> &seen, const QString &key)
{
    if (seen.contains(key))
        return false;
    seen.insert(key);
    return true;
}

bool isClauseTrimmed(char32_t scalar)
{
    return UnicodeText::isWhiteSpace(scalar) || MemoryText::isPunctuation(scalar);
}

} // namespace

QStringList MemoryTodoExtractor::clauses(QStringView transcript)
{
    // Order matters: the comma forms with a joining word must run before the plain ", ". Were ", "
    // first, "it rained, but call Tom today" would leave "but call Tom today", which " but " no
    // longer matches for want of a leading space, and no opening would be found. The spaces around
    // each word keep "android" or "also" whole.
    static const QStringList separators{u", and "_qs, u" and then "_qs, u", so "_qs, u" so "_qs,
                                        u", but "_qs, u" but "_qs,      u", "_qs,    u" okay "_qs};
    static const QStringList fillers{u"so "_qs, u"and "_qs,  u"um "_qs,   u"uh "_qs,   u"okay "_qs,
                                     u"ok "_qs, u"yeah "_qs, u"sure "_qs, u"right "_qs};
    QStringList result;
    for (const QString &sentence : sentences(transcript, u".!?\n")) {
        QStringList pieces{sentence};
        for (const QString &separator : separators) {
            QStringList split;
            for (const QString &piece : pieces)
                split += piece.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
            pieces = split;
        }
        for (const QString &raw : pieces) {
            // Trimming comes before the filler test because a sentence after a stop still starts
            // with a space, and neither a filler nor a later opening would match behind it.
            QString piece = MemoryText::trimmedWhere(raw, isClauseTrimmed);
            // Each filler once, in list order, without trimming again: "and so we met" keeps "so".
            for (const QString &filler : fillers) {
                // Repeats of one filler all go: "um um call Tom" ends as "call Tom". Each pass
                // shortens the piece, so the loop ends.
                while (MemoryText::startsLowered(piece, filler))
                    piece = MemoryText::droppingPrefixLength(piece, filler);
            }
            if (!piece.isEmpty())
                result.append(piece);
        }
    }
    return result;
}

QList<MemoryTodo> MemoryTodoExtractor::extract(QStringView transcript)
{
    return fromClauses(clauses(transcript));
}

QList<MemoryTodo> MemoryTodoExtractor::fromClauses(const QStringList &clauses)
{
    static const QStringList triggers{
        u"i'll "_qs,      u"i will "_qs,     u"i'm going to "_qs, u"i am going to "_qs,   u"i need to "_qs,
        u"i have to "_qs, u"we need to "_qs, u"we should "_qs,    u"we'll "_qs,           u"we will "_qs,
        u"let's "_qs,     u"let me "_qs,     u"remind me to "_qs, u"don't forget to "_qs, u"make sure to "_qs,
        u"can you "_qs,   u"could you "_qs,  u"please "_qs,       u"follow up "_qs,       u"send "_qs,
        u"call "_qs,      u"email "_qs};
    static const QStringList excluded{u"i'll be "_qs, u"let's see"_qs, u"let me think"_qs,
                                      u"let me know if"_qs, u"please note"_qs};
    QList<MemoryTodo> todos;
    QSet<QString> seen;
    // Only the clause's start is lowered for the openings: a transcript without stops is one long clause.
    static const qsizetype longestOpening = [] {
        // Comes to 16, the length of "don't forget to ". Taking it from both lists means that a
        // longer phrase added to either is still compared in full.
        qsizetype longest = 0;
        for (const QStringList *list : {&triggers, &excluded})
            for (const QString &opening : *list)
                longest = std::max(longest, opening.size());
        return longest;
    }();
    for (const QString &clause : clauses) {
        const QString lower = MemoryText::loweredHead(clause, longestOpening);
        const auto startsWithAny = [&lower](const QStringList &openings) {
            return std::any_of(openings.begin(), openings.end(),
                               [&lower](const QString &opening) { return lower.startsWith(opening); });
        };
        if (!startsWithAny(triggers) || startsWithAny(excluded))
            continue;
        // "Call Tom" has two words and is dropped; "Call Tom tomorrow" passes. Counting comes
        // after the opening test, so it runs for matching clauses only.
        if (!wordCountWithin(clause, 3, 25))
            continue;
        const QString text = MemoryText::capitalised(clause);
        // The lowered text is only the key; the first wording met is the one kept.
        if (!insertIfNew(seen, text.toLower()))
            continue;
        todos.append({text, MemoryOrigin::heuristic, false, std::nullopt});
        if (todos.size() == maximumTodos)
            break;
    }
    return todos;
}

QList<MemoryFact> MemoryFactExtractor::extract(QStringView transcript)
{
    // No opening is the start of another, so at most one can match and their order is free. Adding
    // one that extends another would make the order count, since the first match wins.
    static const std::pair<QStringView, QStringView> patterns[] = {
        {u"i prefer ", u"You prefer "},     {u"i like ", u"You like "},
        {u"i love ", u"You love "},         {u"i work at ", u"You work at "},
        {u"i work in ", u"You work in "},   {u"i live in ", u"You live in "},
        {u"my name is ", u"Your name is "},
    };
    static const QSet<QString> lowInformation{u"anything"_qs, u"it"_qs,   u"nothing"_qs, u"something"_qs,
                                              u"stuff"_qs,    u"that"_qs, u"them"_qs,    u"these"_qs,
                                              u"things"_qs,   u"this"_qs, u"those"_qs};
    QList<MemoryFact> facts;
    QSet<QString> seen;
    const QLocale locale;
    static const qsizetype longestOpening =
        std::max_element(std::begin(patterns), std::end(patterns), [](const auto &a, const auto &b) {
            return a.first.size() < b.first.size();
        })->first.size();
    for (const QString &piece : sentences(transcript, u".!?\n")) {
        const QString trimmed = UnicodeText::trimmed(piece);
        const QString lower = MemoryText::loweredHead(trimmed, longestOpening);
        const auto pattern = std::find_if(std::begin(patterns), std::end(patterns),
                                          [&lower](const auto &p) { return lower.startsWith(p.first); });
        if (pattern == std::end(patterns))
            continue;
        const QString value = UnicodeText::trimmed(MemoryText::droppingPrefixLength(trimmed, pattern->first));
        const qsizetype length = UnicodeText::graphemeCount(value);
        if (length < 2 || length > 160 || lowInformation.contains(value.toLower()))
            continue;
        // The longest restated opening, "Your name is ", has 13 characters, so with a value of at
        // most 160 the text reaches 173 and the cut at 180 does not bite for the present table.
        const QString sentence =
            UnicodeText::graphemePrefix(QString(pattern->second.toString() + value), 180);
        if (MemorySegmenter::wordCount(sentence) < 3)
            continue;
        if (!insertIfNew(seen, locale.toLower(sentence)))
            continue;
        facts.append({QUuid::createUuid(), sentence, MemoryFactOrigin::heuristic});
        if (facts.size() == 8)
            break;
    }
    return facts;
}

} // namespace ZuzodozizOrir
