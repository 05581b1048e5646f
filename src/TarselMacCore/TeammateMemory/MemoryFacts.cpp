/*
 * Reads and edits a memory text made of lines, reads and writes the archive of forgotten facts,
 * and ranks facts for a search. Nothing about a document is kept between calls: an edit returns a
 * new text, which the caller passes on to the next one. facts() gives a fact the line index that
 * replacing() takes, valid as long as the document is unchanged. archiveText() writes the lines
 * that forgotten() parses, while pruned() and daysLeft() both measure age from the filing day.
 * search() splits query and facts into words, grades them against each other and sorts by the sum.
 */
#include "TarselMacCore/TeammateMemory/MemoryFacts.h"

#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/TeammateMemory/MemoryFactsText.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>
#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace TarselMacCore {

using namespace MemoryFactsText;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

QString MemoryFact::id() const
{
    return QString::number(line) + u':' + text;
}

QString ForgottenFact::toString(Reason reason)
{
    return reason == Reason::replaced ? QStringLiteral("replaced") : QStringLiteral("forgotten");
}

std::optional<ForgottenFact::Reason> ForgottenFact::reasonFromString(QStringView text)
{
    if (text == u"forgotten")
        return Reason::forgotten;
    if (text == u"replaced")
        return Reason::replaced;
    return std::nullopt;
}

QString ForgottenFact::id() const
{
    return on + u':' + toString(reason) + u':' + text;
}

namespace {

// Both patterns rely on the default "$": the end of the remainder, or just before a final line break.
// `\s` and `\d` are read with Unicode properties, as the platform's engine reads them.
const QRegularExpression &learnedSuffix()
{
    // The match begins at the blanks before the bracket, so the text to its left needs no more
    // trimming: "Likes tea (learned 2024-05-01)" leaves "Likes tea" and captures the day. Only the
    // shape of the day is tested here, not the calendar.
    static const QRegularExpression pattern(QStringLiteral(R"(\s*\(learned (\d{4}-\d{2}-\d{2})\)\s*$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &forgottenSuffix()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(\s*\((?:learned (\d{4}-\d{2}-\d{2}); )?(forgotten|replaced) (\d{4}-\d{2}-\d{2})\)\s*$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QStringList linesOf(const QString &text)
{
    return text.split(u'\n');
}

bool isHeading(const QString &line)
{
    return line.startsWith(u'#');
}

// The bullet's remainder of a "- " or "* " line (trimmed), or none.
std::optional<QStringView> bulletRemainder(QStringView line)
{
    // Trimming first lets an indented bullet count. The result is a view into the caller's line
    // and must not outlive that text.
    const QStringView trimmed = trimmedSpacesView(line);
    if (!trimmed.startsWith(u"- ") && !trimmed.startsWith(u"* "))
        return std::nullopt;
    const QStringView rest = trimmedSpacesView(trimmed.mid(2));
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

bool endsInProfile(const QStringList &lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (isHeading(lines[i]))
            return trimmedSpaces(lines[i]) == MemoryFacts::profileHeading;
    }
    return false;
}

} // namespace

QList<MemoryFact> MemoryFacts::facts(const QString &document)
{
    QList<MemoryFact> result;
    result.reserve(document.count(u'\n') + 1);
    bool inProfile = false;
    qsizetype index = 0;
    // Lines as views of the document: a full memory has thousands, and only the facts are copied.
    for (const QStringView line : QStringView(document).tokenize(u'\n')) {
        const qsizetype lineIndex = index++;
        if (line.startsWith(u'#')) {
            // A heading of another name closes the profile, whatever its level; bullets before the
            // first heading are facts.
            inProfile = trimmedSpacesView(line) == profileHeading;
            continue;
        }
        if (inProfile)
            continue;
        const std::optional<QStringView> rest = bulletRemainder(line);
        if (!rest)
            continue;
        MemoryFact fact{lineIndex, QString(), std::nullopt};
        const QRegularExpressionMatch match = learnedSuffix().match(*rest);
        if (match.hasMatch()) {
            fact.text = rest->left(match.capturedStart()).toString();
            fact.learned = match.captured(1);
        } else {
            fact.text = rest->toString();
        }
        result.append(std::move(fact));
    }
    return result;
}

QString MemoryFacts::profile(const QString &document)
{
    QStringList collected;
    bool collecting = false;
    for (const QString &line : linesOf(document)) {
        if (isHeading(line)) {
            // Stops at the next heading, so a second profile section is not read here, though
            // facts() skips the bullets of both.
            if (collecting)
                break;
            collecting = trimmedSpaces(line) == profileHeading;
            continue;
        }
        if (collecting)
            collected.append(line);
    }
    return fullyTrimmed(collected.join(u'\n'));
}

QString MemoryFacts::settingProfile(const QString &newProfile, const QString &document)
{
    const QString text = fullyTrimmed(newProfile);
    QStringList lines = linesOf(document);
    qsizetype heading = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (trimmedSpaces(lines[i]) == profileHeading) {
            heading = i;
            break;
        }
    }
    if (heading >= 0) {
        qsizetype end = heading + 1;
        while (end < lines.size() && !isHeading(lines[end]))
            ++end;
        // The blank line that closes the section goes with it, so a new profile has to bring its
        // own. After the removal, `heading` is the index of the line that followed the section.
        lines.remove(heading, end - heading);
        if (!text.isEmpty())
            lines = lines.mid(0, heading) + QStringList{profileHeading, text, QString()} + lines.mid(heading);
        return lines.join(u'\n');
    }
    if (text.isEmpty())
        return document;
    const bool titled = lines.front().startsWith(u"# ");
    const qsizetype at = titled ? 1 : 0;
    qsizetype firstContent = at;
    while (firstContent < lines.size() && trimmedSpaces(lines[firstContent]).isEmpty())
        ++firstContent;
    QStringList inserted;
    if (titled)
        inserted.append(QString());
    inserted << profileHeading << text << QString();
    // Content that followed the title directly would now fall inside the profile, where facts()
    // skips it. "# Memory\n\n- Likes tea" therefore becomes the title, a blank, "## Profile", its
    // text, a blank, "## Facts", a blank and the bullet.
    if (firstContent < lines.size() && !isHeading(lines[firstContent]))
        inserted << QStringLiteral("## Facts");
    for (qsizetype i = 0; i < inserted.size(); ++i)
        lines.insert(at + i, inserted[i]);
    return lines.join(u'\n');
}

QString MemoryFacts::format(const QString &fact, const std::optional<QString> &learned)
{
    // Normalising turns line feeds into spaces, so the fact stays on the one line that facts()
    // reads.
    QString line = u"- " + normalise(fact);
    if (learned)
        line += u" (learned " + *learned + u')';
    return line;
}

QString MemoryFacts::appending(const QString &fact, const QString &learned, const QString &document)
{
    return appendingLine(format(fact, learned), document);
}

QString MemoryFacts::appendingLine(const QString &line, const QString &document)
{
    if (document.isEmpty())
        return u"# Memory\n\n" + line + u'\n';
    if (endsInProfile(linesOf(document))) {
        QString text = document;
        if (!text.endsWith(u'\n'))
            text += u'\n';
        if (!text.endsWith(u"\n\n"))
            text += u'\n';
        return text + u"## Facts\n" + line + u'\n';
    }
    if (document.endsWith(u'\n'))
        return document + line + u'\n';
    return document + u'\n' + line + u'\n';
}

// Removing a line lowers the index of the lines after it, so facts read before the call must be
// read again before the next edit.
QString MemoryFacts::replacing(qint64 line, const std::optional<QString> &newLine, const QString &document)
{
    QStringList lines = linesOf(document);
    if (line < 0 || line >= lines.size())
        return document;
    if (newLine)
        lines[line] = *newLine;
    else
        lines.removeAt(line);
    return lines.join(u'\n');
}

QString MemoryFacts::normalise(QStringView text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char32_t scalar = scalarAt(text, i);
        const qsizetype width = scalar > 0xFFFF ? 2 : 1;
        const bool invisible = (scalar >= 0x200B && scalar <= 0x200F) ||
                               (scalar >= 0x202A && scalar <= 0x202E) ||
                               (scalar >= 0x2060 && scalar <= 0x2064) || scalar == 0xFEFF;
        // Tab and line feed are control characters too, but they must reach the second pass to
        // become a space: dropped here, "a\nb" would turn into "ab". A carriage return is dropped,
        // and "a\r\nb" still gives "a b".
        const bool control =
            u_charType(UChar32(scalar)) == U_CONTROL_CHAR && scalar != 0x09 && scalar != 0x0A;
        if (!invisible && !control)
            kept.append(text.mid(i, width));
        i += width;
    }
    // Runs of characters that are not white space (a character is white space when its first scalar is).
    const QList<qsizetype> bounds = characterBoundaries(kept);
    QString result;
    result.reserve(kept.size());
    bool pendingSpace = false;
    for (qsizetype b = 0; b + 1 < bounds.size(); ++b) {
        const qsizetype start = bounds[b];
        if (UnicodeText::isWhiteSpace(scalarAt(kept, start))) {
            // A space is noted here and written only before the next visible character, so white
            // space at either end leaves nothing: "  a \t b " becomes "a b".
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result += u' ';
        pendingSpace = false;
        result += QStringView(kept).mid(start, bounds[b + 1] - start);
    }
    return result;
}

QList<ForgottenFact> MemoryFacts::forgotten(const QString &archive)
{
    QList<ForgottenFact> entries;
    for (const QString &line : linesOf(archive)) {
        const std::optional<QStringView> rest = bulletRemainder(line);
        if (!rest)
            continue;
        const QRegularExpressionMatch match = forgottenSuffix().match(*rest);
        if (!match.hasMatch())
            continue;
        ForgottenFact entry;
        entry.text = rest->left(match.capturedStart()).toString();
        if (match.capturedStart(1) >= 0)
            entry.learned = match.captured(1);
        // The pattern admits just the two words that reasonFromString() knows, so the optional
        // holds a value. A new reason must be added to the pattern, to reasonFromString() and to
        // toString() together.
        entry.reason = *ForgottenFact::reasonFromString(match.capturedView(2));
        entry.on = match.captured(3);
        entries.append(std::move(entry));
    }
    return entries;
}

QString MemoryFacts::archiveText(const QList<ForgottenFact> &entries)
{
    // None of these opening lines is a bullet, so forgotten() passes over them when it reads the
    // text back. An entry's line looks like "- Likes tea (learned 2024-05-01; forgotten
    // 2024-06-02)".
    QStringList lines{QStringLiteral("# Forgotten facts"), QString(),
                      u"Kept " + QString::number(keepForgottenDays) +
                          u" days so a forget can be undone. Not loaded into turns.",
                      QString()};
    for (const ForgottenFact &entry : entries) {
        QString line = u"- " + entry.text + u" (";
        if (entry.learned)
            line += u"learned " + *entry.learned + u"; ";
        line += ForgottenFact::toString(entry.reason) + u' ' + entry.on + u')';
        lines.append(line);
    }
    return lines.join(u'\n') + u'\n';
}

namespace {

constexpr qint64 secondsPerDay = 86'400;
constexpr qint64 keptSeconds = qint64(MemoryFacts::keepForgottenDays) * secondsPerDay;

} // namespace

QList<ForgottenFact> MemoryFacts::pruned(const QList<ForgottenFact> &entries, const QDateTime &today)
{
    // The cutoff keeps the time of day of `today`, while an entry counts from midnight UTC. At
    // 2024-06-30 12:00 UTC the cutoff is 2024-05-31 12:00, so an entry filed on 2024-05-31 is
    // dropped and one filed on 2024-06-01 stays.
    const qint64 cutoff = today.toSecsSinceEpoch() - keptSeconds;
    QList<ForgottenFact> kept;
    for (const ForgottenFact &entry : entries) {
        const std::optional<QDateTime> filed = parseDay(entry.on);
        if (!filed || filed->toSecsSinceEpoch() >= cutoff)
            kept.append(entry);
    }
    return kept;
}

int MemoryFacts::daysLeft(const ForgottenFact &entry, const QDateTime &today)
{
    const std::optional<QDateTime> filed = parseDay(entry.on);
    if (!filed)
        return keepForgottenDays;
    // Integer division cuts towards zero, as the rule counts whole days.
    const qint64 elapsed = (today.toSecsSinceEpoch() - filed->toSecsSinceEpoch()) / secondsPerDay;
    // Filed on 2024-06-01 and seen on 2024-06-11 at 18:00 UTC, an entry is 10 whole days old and
    // has 20 left. Past 30 days the count stays at 0.
    return int(std::max<qint64>(0, keepForgottenDays - elapsed));
}

QString MemoryFacts::day(const QDateTime &instant)
{
    return LocaleDateText::utcDayText(instant);
}

std::optional<QDateTime> MemoryFacts::parseDay(QStringView text)
{
    const std::optional<QDate> date = LocaleDateText::readDay(text);
    if (!date)
        return std::nullopt;
    // Midnight in UTC puts parsed days whole multiples of secondsPerDay apart; local midnights
    // would not be where clocks change.
    return QDateTime(*date, QTime(0, 0), QTimeZone::utc());
}

// ---- Search ----

namespace {

bool isWordScalar(char32_t scalar)
{
    if (scalar < 0x80)
        return (scalar >= u'a' && scalar <= u'z') || (scalar >= u'A' && scalar <= u'Z') ||
               (scalar >= u'0' && scalar <= u'9');
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A search word: its lower-case text and, for text outside ASCII, its characters in canonical form, so that
// the edit distance compares user-perceived characters by canonical equivalence.
struct Word {
    QString text;
    QStringList characters; // empty for ASCII words: their characters are their code units
    qsizetype length() const { return characters.isEmpty() ? text.size() : characters.size(); }
};

QList<Word> tokens(const QString &text)
{
    QList<Word> words;
    const QString lower = text.toLower();
    if (isAscii(lower)) {
        qsizetype start = -1;
        for (qsizetype i = 0; i <= lower.size(); ++i) {
            const bool word = i < lower.size() && isWordScalar(lower[i].unicode());
            if (word && start < 0)
                start = i;
            if (!word && start >= 0) {
                words.append(Word{lower.mid(start, i - start), {}});
                start = -1;
            }
        }
        return words;
    }
    const QList<qsizetype> bounds = characterBoundaries(lower);
    Word current;
    auto finish = [&] {
        if (!current.text.isEmpty())
            words.append(std::move(current));
        current = Word{};
    };
    for (qsizetype b = 0; b + 1 < bounds.size(); ++b) {
        const QStringView character = QStringView(lower).mid(bounds[b], bounds[b + 1] - bounds[b]);
        // The first scalar decides for the whole character, so a combining mark stays with its
        // letter instead of splitting the word.
        if (!isWordScalar(scalarAt(character, 0))) {
            finish();
            continue;
        }
        current.text += character;
        current.characters.append(character.toString().normalized(QString::NormalizationForm_C));
    }
    finish();
    // A plain word such as "tea" in "café tea" then looks as it would from an ASCII text, and
    // takes the cheaper comparison when the other word is ASCII too.
    for (Word &word : words) {
        if (isAscii(word.text))
            word.characters.clear();
    }
    return words;
}

// Whether two words are at most `limit` edits apart (insert, delete, substitute, or swap two neighbours),
// keeping three rows of the table.
template <typename At> bool withinDistance(qsizetype n, qsizetype m, int limit, At equal)
{
    // An edit changes the length by at most one, so a gap wider than the limit settles it without
    // the table.
    if (std::abs(n - m) > limit)
        return false;
    std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = equal(i - 1, j - 1) ? 0 : 1;
            int best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap of neighbours continues from two rows up and two columns back. For "tae" and
            // "tea" the last cell takes before[1], which is 0 for the shared "t", plus 1; without
            // this step the distance would be 2.
            if (i > 1 && j > 1 && equal(i - 1, j - 2) && equal(i - 2, j - 1))
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        // Rotates the rows: the finished one becomes `previous`, and the oldest becomes `current`,
        // to be overwritten in full by the next round. The result is therefore read from
        // `previous` after the loop.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m] <= limit;
}

bool editDistanceWithin(const Word &a, const Word &b, int limit)
{
    if (a.characters.isEmpty() && b.characters.isEmpty())
        return withinDistance(a.text.size(), b.text.size(), limit,
                              [&](qsizetype i, qsizetype j) { return a.text[i] == b.text[j]; });
    auto characterOf = [](const Word &word, qsizetype i) {
        return word.characters.isEmpty() ? QString(word.text[i]) : word.characters[i];
    };
    return withinDistance(a.length(), b.length(), limit,
                          [&](qsizetype i, qsizetype j) { return characterOf(a, i) == characterOf(b, j); });
}

int grade(const Word &query, const QList<Word> &textWords)
{
    // Grades run from 4 for the same word, through 3 for a shared beginning and 2 for a part, to 1
    // for a near spelling and 0 for no match.
    int best = 0;
    for (const Word &word : textWords) {
        if (word.text == query.text)
            return 4;
        if (word.text.startsWith(query.text))
            best = std::max(best, 3);
        else if (best < 2 && word.text.contains(query.text))
            best = 2;
    }
    // Edits are tried when no word matched directly and the query word has at least four
    // characters; at three, "tea" would also find "sea". Up to seven characters one edit is
    // allowed, from eight on two, so "cofee" finds "coffee".
    if (best > 0 || query.length() <= 3)
        return best;
    const int limit = query.length() < 8 ? 1 : 2;
    for (const Word &word : textWords) {
        if (editDistanceWithin(query, word, limit))
            return 1;
    }
    return 0;
}

std::optional<int> scoreWords(const QList<Word> &queryWords, const QString &factText)
{
    // A query of punctuation alone has no words and matches with 0, so search() then returns the
    // whole list in line order.
    if (queryWords.isEmpty())
        return 0;
    const QList<Word> textWords = tokens(factText);
    if (textWords.isEmpty())
        return std::nullopt;
    int total = 0;
    for (const Word &word : queryWords) {
        const int g = grade(word, textWords);
        // One unmatched word rules the fact out. Against "Likes green teas", "green tea" scores 4
        // + 3 = 7, while "red tea" gives none.
        if (g == 0)
            return std::nullopt;
        total += g;
    }
    return total;
}

} // namespace

std::optional<int> MemoryFacts::score(const QString &query, const QString &factText)
{
    return scoreWords(tokens(query), factText);
}

QList<MemoryFact> MemoryFacts::search(const QString &query, const QList<MemoryFact> &facts)
{
    const QString trimmed = fullyTrimmed(query);
    if (trimmed.isEmpty())
        return facts;
    const QList<Word> queryWords = tokens(trimmed);
    std::vector<std::pair<int, const MemoryFact *>> matches;
    for (const MemoryFact &fact : facts) {
        if (const std::optional<int> s = scoreWords(queryWords, fact.text))
            matches.emplace_back(*s, &fact);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second->line < b.second->line;
    });
    QList<MemoryFact> result;
    result.reserve(qsizetype(matches.size()));
    for (const auto &[s, fact] : matches)
        result.append(*fact);
    return result;
}

} // namespace TarselMacCore
