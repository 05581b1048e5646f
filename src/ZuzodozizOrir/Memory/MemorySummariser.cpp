#include "ZuzodozizOrir/Memory/MemorySummariser.h"

#include "ZuzodozizOrir/Memory/MemoryText.h"
#include "ZuzodozizOrir/Memory/MemoryTodoExtractor.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace ZuzodozizOrir::MemorySummariser {

namespace {

// Looked up with words that are already folded and stripped of outer apostrophes, so entries must
// be lower-case, without accents and with the straight apostrophe.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        u"the"_qs,   u"a"_qs,     u"an"_qs,     u"and"_qs,    u"or"_qs,     u"but"_qs,   u"so"_qs,
        u"to"_qs,    u"of"_qs,    u"in"_qs,     u"on"_qs,     u"at"_qs,     u"for"_qs,   u"with"_qs,
        u"by"_qs,    u"from"_qs,  u"is"_qs,     u"are"_qs,    u"was"_qs,    u"were"_qs,  u"be"_qs,
        u"been"_qs,  u"it"_qs,    u"its"_qs,    u"this"_qs,   u"that"_qs,   u"these"_qs, u"those"_qs,
        u"i"_qs,     u"you"_qs,   u"we"_qs,     u"they"_qs,   u"he"_qs,     u"she"_qs,   u"me"_qs,
        u"us"_qs,    u"them"_qs,  u"my"_qs,     u"your"_qs,   u"our"_qs,    u"their"_qs, u"his"_qs,
        u"her"_qs,   u"do"_qs,    u"did"_qs,    u"does"_qs,   u"have"_qs,   u"has"_qs,   u"had"_qs,
        u"will"_qs,  u"would"_qs, u"can"_qs,    u"could"_qs,  u"should"_qs, u"just"_qs,  u"not"_qs,
        u"yes"_qs,   u"no"_qs,    u"ok"_qs,     u"okay"_qs,   u"yeah"_qs,   u"um"_qs,    u"uh"_qs,
        u"hi"_qs,    u"hey"_qs,   u"hello"_qs,  u"thanks"_qs, u"thank"_qs,  u"sure"_qs,  u"right"_qs,
        u"well"_qs,  u"like"_qs,  u"really"_qs, u"very"_qs,   u"then"_qs,   u"there"_qs, u"here"_qs,
        u"what"_qs,  u"about"_qs, u"also"_qs,   u"all"_qs,    u"get"_qs,    u"got"_qs,   u"i'll"_qs,
        u"we'll"_qs, u"let's"_qs, u"i'm"_qs,    u"it's"_qs,   u"that's"_qs, u"don't"_qs, u"need"_qs,
        u"going"_qs, u"make"_qs,  u"please"_qs};
    return words;
}

// Words that leave a title hanging when the word limit cuts right after them. The lookup
// lower-cases the title word first, so entries must be lower-case.
const QSet<QString> &trailingJoiners()
{
    static const QSet<QString> words{u"the"_qs, u"a"_qs,    u"an"_qs,   u"and"_qs,  u"or"_qs,    u"but"_qs,
                                     u"so"_qs,  u"to"_qs,   u"of"_qs,   u"in"_qs,   u"on"_qs,    u"at"_qs,
                                     u"for"_qs, u"with"_qs, u"by"_qs,   u"from"_qs, u"is"_qs,    u"are"_qs,
                                     u"was"_qs, u"our"_qs,  u"your"_qs, u"my"_qs,   u"their"_qs, u"that"_qs};
    return words;
}

bool isCleanupTrimmed(char32_t scalar)
{
    return scalar == u' ' || scalar == u'\t' || scalar == u'"' || scalar == u'\'' || scalar == u'\u201C' ||
           scalar == u'\u201D' || scalar == u'\u2018' || scalar == u'\u2019' || scalar == u'`' ||
           scalar == u'*';
}

// Separators left at the end of a shortened text, removed so that the ellipsis follows a word and
// not a comma.
bool isCutTrimmed(char32_t scalar)
{
    return scalar == u' ' || scalar == u',' || scalar == u';' || scalar == u':';
}

bool isApostrophe(char32_t scalar)
{
    return scalar == u'\'';
}

QString joinedWords(const QStringList &words, qsizetype count)
{
    return words.mid(0, count).join(u' ');
}

// Fewer than three user-perceived characters: a short ASCII word is answered without the break rules.
bool hasFewerThanThreeCharacters(QStringView piece)
{
    // Every character takes at least one code unit, so fewer than three units can't hold three
    // characters.
    if (piece.size() < 3)
        return true;
    if (std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return false; // a word holds no line break, so each ASCII code unit is a character of its own
    // Outside ASCII several code units can form one character, so only real segmentation gives the
    // count.
    return UnicodeText::graphemeCount(piece) < 3;
}

// The content words of text already folded, appended until `result` holds `limit` (none when negative).
void appendContentWords(QStringView folded, QStringList &result, qsizetype limit)
{
    // Start of the word being read, or -1 between words.
    qsizetype wordStart = -1;
    const auto finish = [&](qsizetype end) {
        // Apostrophes count as word characters so that "don't" stays whole and meets its stop
        // word; at the ends they are quotation marks, so 'roadmap' becomes roadmap.
        const QString piece = UnicodeText::trimmed(folded.sliced(wordStart, end - wordStart), isApostrophe);
        wordStart = -1;
        if (!hasFewerThanThreeCharacters(piece) && !stopWords().contains(piece))
            result.append(piece);
    };
    // The size of the list is never negative, so a limit of -1 never stops the loop and the whole
    // text is read.
    for (qsizetype at = 0; at < folded.size() && result.size() != limit;) {
        char32_t scalar = folded[at].unicode();
        qsizetype next = at + 1;
        // Joins a surrogate pair into one scalar, since half a pair would not be classed as a
        // letter and would split the word.
        if (QChar::isHighSurrogate(scalar) && next < folded.size() && folded[next].isLowSurrogate())
            scalar = QChar::surrogateToUcs4(char16_t(scalar), folded[next++].unicode());
        const bool wordCharacter = QChar::isLetterOrNumber(scalar) || scalar == u'\'';
        if (wordCharacter && wordStart < 0)
            wordStart = at;
        else if (!wordCharacter && wordStart >= 0)
            finish(at);
        at = next;
    }
    // A word that runs up to the end of the text has no following character to close it. The limit
    // is checked again so that this word can't exceed it.
    if (wordStart >= 0 && result.size() != limit)
        finish(folded.size());
}

// The first `limit` content words. The text is folded a stretch at a time, each stretch cut just before
// a space: folding never joins characters across a space and a space ends every word, so the stretches
// give the words of the whole text, and a long clause is folded only as far as the words asked for.
QStringList firstContentWords(QStringView text, qsizetype limit)
{
    constexpr qsizetype stretch = 512;
    QStringList result;
    for (qsizetype begin = 0; begin < text.size() && result.size() < limit;) {
        qsizetype end = std::min(text.size(), begin + stretch);
        // Moves the cut forward to the next space, which then opens the following stretch. With a
        // space at 517, the first stretch is 0 to 517 and the next begins at 517. Text without
        // spaces is folded in one piece.
        while (end < text.size() && text[end] != u' ')
            ++end;
        appendContentWords(MemoryText::folded(text.sliced(begin, end - begin)), result, limit);
        begin = end;
    }
    return result;
}

// Picks the first clause that has two content words once its openers are gone, else the first
// clause that isn't empty, else a fixed title, so the result is never empty for lack of clauses.
QString titleFromClauses(const QStringList &clauses)
{
    std::optional<QString> firstNonEmpty;
    std::optional<QString> chosen;
    for (const QString &clause : clauses) {
        QString candidate = stripOpeners(clause);
        if (firstContentWords(candidate, 2).size() >= 2) {
            chosen = std::move(candidate);
            break;
        }
        if (!firstNonEmpty && !candidate.isEmpty())
            firstNonEmpty = std::move(candidate);
    }
    if (!chosen)
        chosen = std::move(firstNonEmpty);
    if (!chosen)
        return QStringLiteral("Untitled conversation");
    QStringList words = MemoryText::words(*chosen, maximumTitleWords);
    // "Send the draft contract to the client" is first cut to six words, "Send the draft contract
    // to the", then loses "the" and "to", leaving "Send the draft contract". One word always
    // stays.
    while (words.size() > 1 && trailingJoiners().contains(words.last().toLower()))
        words.removeLast();
    return MemoryText::capitalised(clean(words.join(u' '), maximumTitleCharacters, false));
}

} // namespace

QString instructions()
{
    // The six-word limit is spelled out in this text, so a change to maximumTitleWords has to be
    // made here too.
    return QStringLiteral(
        "You summarise one recorded conversation for the person who recorded it. Use only what the "
        "transcript "
        "says; never add facts, names or dates. The title is 2 to 6 plain words naming the topic, without "
        "quotes. The summary is one or two sentences on what was discussed and decided. To-dos are things "
        "someone committed to or asked for, each a short imperative phrase that keeps any names and dates "
        "from "
        "the transcript. If nobody committed to anything, return no to-dos.");
}

QString prompt(QStringView transcript)
{
    return u"Transcript:\n"_qs + clipped(transcript);
}

QString clipped(QStringView transcript)
{
    const qsizetype length = UnicodeText::graphemeCount(transcript);
    if (length <= modelTranscriptCharacters)
        return transcript.toString();
    // A long transcript keeps its first 6000 and last 3000 characters, which together make
    // modelTranscriptCharacters; the three numbers must change together. Both cuts move to a space
    // so that no word is halved.
    QString head = UnicodeText::graphemePrefix(transcript, 6000);
    if (const qsizetype space = head.lastIndexOf(u' '); space >= 0)
        head.truncate(space);
    QString tail = UnicodeText::graphemesDropped(transcript, length - 3000);
    if (const qsizetype space = tail.indexOf(u' '); space >= 0)
        tail = tail.mid(space + 1);
    return head + u" \u2026 "_qs + tail;
}

QString clean(QStringView text, int limit, bool keepFinalStop)
{
    // Splitting into words and joining them again turns line breaks and runs of white space into
    // single spaces, so the result is one line.
    QString result = MemoryText::words(text).join(u' ');
    result = MemoryText::trimmedWhere(result, isCleanupTrimmed);
    // The label is looked for after the outer quotes are gone, so "Title: Budget review" inside
    // quotes also loses it. The 6 is the length of "title:".
    if (result.toLower().startsWith(u"title:"))
        result = MemoryText::trimmedWhere(UnicodeText::graphemesDropped(result, 6), MemoryText::isSpaceOrTab);
    if (!keepFinalStop) {
        while (!result.isEmpty() && QStringView(u".,;:").contains(result.back()))
            result.chop(1);
    }
    // With a limit of 10, "Budget review notes" is cut to "Budget rev", then back to the last
    // space, giving "Budget…".
    if (UnicodeText::graphemeCount(result) > limit) {
        QString cut = UnicodeText::graphemePrefix(result, limit);
        if (const qsizetype space = cut.lastIndexOf(u' '); space >= 0)
            cut.truncate(space);
        result = MemoryText::trimmedWhere(cut, isCutTrimmed) + u'\u2026';
    }
    return result;
}

QStringList contentWords(QStringView text)
{
    QStringList result;
    appendContentWords(MemoryText::folded(text), result, -1);
    return result;
}

QString stripOpeners(QStringView text)
{
    static const QStringList openers{
        u"hi "_qs,   u"hey "_qs,   u"hello "_qs, u"good morning "_qs, u"good afternoon "_qs,
        u"so "_qs,   u"um "_qs,    u"uh "_qs,    u"okay "_qs,         u"ok "_qs,
        u"yeah "_qs, u"right "_qs, u"well "_qs,  u"alright "_qs,      u"anyway "_qs};
    QString result = text.toString();
    bool removed = true;
    // Openers can follow each other in any order, so passes repeat until one removes nothing: "um
    // so hi there" becomes "so hi there", "hi there", then "there". Each opener ends in a space,
    // which keeps "sofa" from losing its "so".
    while (removed) {
        removed = false;
        for (const QString &opener : openers) {
            if (MemoryText::startsLowered(result, opener)) {
                result = MemoryText::trimmedWhere(MemoryText::droppingPrefixLength(result, opener),
                                                  MemoryText::isSpaceOrTab);
                removed = true;
            }
        }
    }
    return result;
}

QString stripListMarker(QStringView text)
{
    static const QStringList markers{u"- "_qs,      u"\u2022 "_qs, u"* "_qs,
                                     u"\u2013 "_qs, u"[ ] "_qs,    u"[x] "_qs};
    QString result = UnicodeText::trimmed(text);
    // Each marker is tried once, in list order, so "- [ ] Call Anna" loses the dash and then the
    // box.
    for (const QString &marker : markers) {
        if (result.startsWith(marker))
            result = result.mid(marker.size());
    }
    const qsizetype stop = result.indexOf(QRegularExpression(QStringLiteral("[.)]")));
    // Removes numbering such as "12) " but leaves "Call Dr. Smith" alone, as "Call Dr" is not all
    // digits. A stop at position 0 is left out because the check below is true for an empty
    // number.
    if (stop > 0) {
        const QString number = result.left(stop);
        const auto ucs4 = number.toUcs4();
        if (std::all_of(ucs4.begin(), ucs4.end(), [](char32_t s) { return QChar::isNumber(s); }))
            result = result.mid(stop + 1);
    }
    return MemoryText::trimmedWhere(result, MemoryText::isSpaceOrTab);
}

QString heuristicTitle(QStringView transcript)
{
    return titleFromClauses(MemoryTodoExtractor::clauses(transcript));
}

MemorySummary heuristic(QStringView transcript)
{
    // The title and the todos read the same clauses: cut once.
    const QStringList clauses = MemoryTodoExtractor::clauses(transcript);
    MemorySummary summary;
    summary.title = titleFromClauses(clauses);
    for (const MemoryTodo &todo : MemoryTodoExtractor::fromClauses(clauses))
        summary.todos.append(todo.text);
    // This origin keeps wantsModelPass true once the summary is applied, so a model answer can
    // still replace it.
    summary.origin = MemoryOrigin::heuristic;
    return summary;
}

MemorySummary fromModel(QStringView title, QStringView summaryText, const QStringList &todos,
                        QStringView transcript)
{
    MemorySummary summary;
    summary.origin = MemoryOrigin::onDeviceModel;

    QString cleanedTitle = clean(title, maximumTitleCharacters, false);
    // Titles of seven or eight words are kept whole; from nine words on, only the first six stay.
    if (const QStringList words = MemoryText::words(cleanedTitle); words.size() > 8)
        cleanedTitle = joinedWords(words, maximumTitleWords);
    if (cleanedTitle.isEmpty())
        cleanedTitle = heuristicTitle(transcript);
    summary.title = MemoryText::capitalised(cleanedTitle);

    if (QString text = clean(summaryText, maximumSummaryCharacters, true); !text.isEmpty())
        summary.summary = text;

    // A todo counts only when the transcript holds one of its content words: a model must not invent work.
    const QStringList groundingList = contentWords(transcript);
    const QSet<QString> grounding(groundingList.begin(), groundingList.end());
    QSet<QString> seen;
    for (const QString &raw : todos) {
        // The list marker goes first, so that capitalising reaches the first letter of the task
        // and not a dash or number.
        const QString text = MemoryText::capitalised(clean(stripListMarker(raw), 140, false));
        if (text.isEmpty() || seen.contains(text.toLower()))
            continue;
        seen.insert(text.toLower());
        const QStringList words = contentWords(text);
        if (std::none_of(words.begin(), words.end(), [&](const QString &w) { return grounding.contains(w); }))
            continue;
        summary.todos.append(text);
        if (summary.todos.size() == 10)
            break;
    }
    return summary;
}

MemoryNote apply(const MemorySummary &summary, MemoryNote note)
{
    QSet<QString> doneTexts;
    QList<MemoryTodo> userTodos;
    QSet<QString> userTexts;
    for (const MemoryTodo &todo : note.todos) {
        if (todo.done)
            doneTexts.insert(todo.text.toLower());
        if (todo.origin == MemoryOrigin::user) {
            userTodos.append(todo);
            userTexts.insert(todo.text.toLower());
        }
    }
    note.title = summary.title;
    note.summary = summary.summary;
    QList<MemoryTodo> todos;
    for (const QString &text : summary.todos) {
        const QString lower = text.toLower();
        if (userTexts.contains(lower))
            continue;
        todos.append({text, summary.origin, doneTexts.contains(lower), std::nullopt});
    }
    note.todos = todos + userTodos;
    note.summaryOrigin = summary.origin;
    return note;
}

// True while the note has no summary or one made by rules. Any other origin, such as an earlier
// model answer, is left in place.
bool wantsModelPass(const MemoryNote &note)
{
    return !note.summaryOrigin || *note.summaryOrigin == MemoryOrigin::heuristic;
}

} // namespace ZuzodozizOrir::MemorySummariser
