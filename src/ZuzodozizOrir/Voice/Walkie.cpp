/*
 * Turns a teammate's state and messages into the short texts shown or spoken for it. status also
 * decides which message quote picks once there are no live words. spokenText reduces a Markdown
 * reply in two stages: whole lines are dropped or lose their markers first, then inlinePlainText
 * resolves what is left inside the joined text. The functions keep nothing between calls and work
 * from their arguments alone.
 */
#include "ZuzodozizOrir/Voice/Walkie.h"

#include "ZuzodozizOrir/Memory/MemoryRecognitionPlanner.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

#include <algorithm>

namespace ZuzodozizOrir::Walkie {

namespace {

bool isSpaceOrTab(char32_t c)
{
    return c == u' ' || c == u'\t';
}

QString trimmedSpacesAndTabs(QStringView text)
{
    return UnicodeText::trimmed(text, isSpaceOrTab);
}

// isPunct leaves out the nine ASCII characters listed here, which Unicode classes as symbols,
// though Markdown lets a backslash escape them too.
bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || QStringView(u"$+<=>^`|~").contains(c));
}

// A list, heading or quote marker off the front of one trimmed line.
QString strippedMarkers(const QString &line)
{
    if (!line.isEmpty() && std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'#'; }))
        return {};
    QStringView rest(line);
    while (rest.startsWith(u'#'))
        rest = rest.mid(1);
    if (rest.startsWith(u'>'))
        rest = rest.mid(1);
    if (!rest.isEmpty()) {
        if (rest.front() == u'-' || rest.front() == u'*' || rest.front() == u'+') {
            rest = rest.mid(1);
        } else if (const qsizetype dot = rest.indexOf(u'.'); dot > 0) {
            // The dot is past the first character, so number is never empty and all_of can't
            // succeed on nothing. "12. Buy milk" becomes "Buy milk", while "e.g. milk" stays
            // whole.
            const QStringView number = rest.left(dot);
            if (std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
                rest = rest.mid(dot + 1);
        }
    }
    return trimmedSpacesAndTabs(rest);
}

// True for lines such as "---" or "- - -": only rule characters and spaces, with at least one '-'
// or '_'. "- item" fails at its first letter.
bool isRuleLine(const QString &line)
{
    bool hasRuleMark = false;
    for (const QChar c : line) {
        if (c != u'-' && c != u'_' && c != u'*' && c != u' ')
            return false;
        hasRuleMark = hasRuleMark || c == u'-' || c == u'_';
    }
    return hasRuleMark;
}

} // namespace

// Busy wins over a pending approval, and a bot whose busy flag is absent counts as not busy.
Status status(const Bot &bot, const CompanionState &state)
{
    if (bot.busy.value_or(false))
        return Status::working;
    const auto approvals = state.pendingApprovals();
    if (std::any_of(approvals.begin(), approvals.end(), [&](const CompanionState::PendingApproval &approval) {
            return approval.threadId == bot.threadId;
        }))
        return Status::waitingOnYou;
    return Status::ready;
}

QString statusLine(Status status)
{
    switch (status) {
    case Status::working:
        return u"Working\u2026"_qs;
    case Status::waitingOnYou:
        return u"Waiting on you"_qs;
    case Status::ready:
        break;
    }
    return u"Ready"_qs;
}

// Tries the sources from most to least immediate: the partial words, the streamed reply, then the
// stored transcript. A blank live text doesn't end the search but falls through to the next
// source. The flag in the result is true for the two live sources and false for stored messages.
std::optional<Quote> quote(const Bot &bot, const CompanionState &state, const std::optional<QString> &partial)
{
    if (partial) {
        if (QString words = UnicodeText::trimmed(*partial); !words.isEmpty())
            return Quote{std::move(words), true};
    }
    if (const auto streamed = state.streaming.constFind(bot.threadId);
        streamed != state.streaming.constEnd()) {
        if (QString text = UnicodeText::trimmed(*streamed); !text.isEmpty())
            return Quote{std::move(text), true};
    }
    const QList<Message> transcript = state.visibleTranscript(bot.threadId);
    const Status now = status(bot, state);
    if (now == Status::waitingOnYou) {
        // The newest card still open for an answer supplies its title. If there is none, nothing
        // is quoted, rather than a reply that says nothing about the wait.
        for (auto message = transcript.crbegin(); message != transcript.crend(); ++message) {
            const auto &card = message->card;
            if (card && card->requestId && !card->answered && !card->dismissed.value_or(false))
                return Quote{card->title, false};
        }
        return std::nullopt;
    }
    // Working: what the teammate works on (the user's last words); ready: its last reply. Only the newest
    // such message counts: an older one would quote something stale.
    const Message::Role role = now == Status::working ? Message::Role::user : Message::Role::bot;
    for (auto message = transcript.crbegin(); message != transcript.crend(); ++message) {
        if (message->role != role || message->kind != Message::Kind::text)
            continue;
        QString text = UnicodeText::trimmed(message->text.value_or(QString()));
        if (text.isEmpty())
            return std::nullopt;
        return Quote{std::move(text), false};
    }
    return std::nullopt;
}

// Searches from the newest message back to the one with the id after, so replies in between are
// passed over: with bot texts 2 and 4 following message 1, after = 1 gives 4. Without after, or
// when that id isn't in the list, the whole list is searched.
std::optional<Message> nextSpeakable(const QList<Message> &messages, const std::optional<QString> &after)
{
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (after && message->id == *after)
            return std::nullopt;
        if (message->role == Message::Role::bot && message->kind == Message::Kind::text &&
            !UnicodeText::isBlank(message->text.value_or(QString())))
            return *message;
    }
    return std::nullopt;
}

// Code blocks, table rows, rule lines and blank lines are left out. "## Plan" followed by "-
// **Ship** it" gives "Plan Ship it".
QString spokenText(const QString &reply)
{
    QStringList kept;
    bool inCode = false;
    for (const QString &raw : reply.split(u'\n')) {
        const QString line = trimmedSpacesAndTabs(raw);
        if (line.startsWith(u"```") || line.startsWith(u"~~~")) {
            // Either kind of fence toggles the state, and an unclosed fence drops the rest of the
            // reply.
            inCode = !inCode;
            continue;
        }
        if (inCode || line.isEmpty() || line.startsWith(u'|') || isRuleLine(line))
            continue;
        kept.append(strippedMarkers(line));
    }
    // Lines are joined before the inline marks are resolved, so emphasis or a link that runs over
    // a line break is still matched.
    return UnicodeText::collapsed(inlinePlainText(kept.join(u' ')));
}

bool recognizerFailed(QStringView domain, qint64 code)
{
    // "No speech detected" is not a failure: the platform's own code, and this computer's recogniser
    // ending without a hypothesis.
    if (domain == u"kAFAssistantErrorDomain" && code == 1110)
        return false;
    if (domain == PocketSphinxOutcome::domain && code == PocketSphinxOutcome::emptyHypothesis)
        return false;
    return true;
}

QString nothingHeard(bool recognizerFailed, bool microphoneSilent)
{
    // A silent microphone is named first, even when the recogniser failed as well.
    if (microphoneSilent)
        return u"No microphone audio detected.\nCheck that the mic is clear."_qs;
    if (recognizerFailed)
        return u"Speech recognition stopped.\nTry again."_qs;
    return u"Didn't catch any words.\nHold to speak, then release."_qs;
}

// Makes one pass from left to right: a construct that is recognised is consumed whole, and
// anything else is copied as it stands. Emphasis runs are copied too and deleted at the end only
// if they found a partner, so "**a** * b" gives "a * b".
QString inlinePlainText(QStringView text)
{
    struct Delimiter {
        qsizetype at;
        qsizetype length;
        QChar mark;
    };
    QString out;
    // Output positions of the emphasis runs still open, and the runs to delete once matched.
    QList<Delimiter> openers;
    QList<std::pair<qsizetype, qsizetype>> removals;
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber(); };

    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // An escaped mark is copied here and so can't open or close anything. Before a letter the
        // backslash itself stays.
        if (c == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
            out += text[i + 1];
            i += 2;
            continue;
        }
        if (c == u'`') {
            qsizetype run = 0;
            while (i + run < text.size() && text[i + run] == u'`')
                ++run;
            const QString fence(run, u'`');
            qsizetype close = text.indexOf(fence, i + run);
            // A match followed by another backtick isn't taken as the end: in "`a``b`" the search
            // goes on to the last backtick, and the code is "a``b".
            while (close >= 0 && close + run < text.size() && text[close + run] == u'`')
                close = text.indexOf(fence, close + run + 1);
            // Without an end the whole run is literal and is stepped over at once.
            if (close < 0) {
                out += fence;
                i += run;
                continue;
            }
            QStringView code = text.mid(i + run, close - i - run);
            if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' &&
                !UnicodeText::isBlank(code))
                code = code.mid(1, code.size() - 2);
            out += code;
            i = close + run;
            continue;
        }
        if (c == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            const QStringView inside = close > 0 ? text.mid(i + 1, close - i - 1) : QStringView();
            // Only a link or mail address loses its angle brackets; "<b>" or "a < b" is copied
            // unchanged.
            if (close > 0 && !inside.contains(u' ') && (inside.contains(u"://") || inside.contains(u'@'))) {
                out += inside;
                i = close + 1;
                continue;
            }
        }
        if (c == u'[' || (c == u'!' && i + 1 < text.size() && text[i + 1] == u'[')) {
            const qsizetype open = c == u'!' ? i + 1 : i;
            // The link text's closing bracket, nesting counted; then "(" destination ")".
            int depth = 0;
            qsizetype close = -1;
            // The first '[' raises depth to 1, and the bracket that brings it back to 0 closes the
            // text: "[a [b] c](d)" gives "a [b] c". Escaped characters are stepped over.
            for (qsizetype j = open; j < text.size(); ++j) {
                if (text[j] == u'\\') {
                    ++j;
                    continue;
                }
                if (text[j] == u'[')
                    ++depth;
                else if (text[j] == u']' && --depth == 0) {
                    close = j;
                    break;
                }
            }
            if (close > 0 && close + 1 < text.size() && text[close + 1] == u'(') {
                const qsizetype end = text.indexOf(u')', close + 2);
                if (end > 0) {
                    // The link text is resolved by its own call, so emphasis inside it can't pair
                    // with a run outside.
                    out += inlinePlainText(text.mid(open + 1, close - open - 1));
                    i = end + 1;
                    continue;
                }
            }
        }
        if (c == u'*' || c == u'_' || c == u'~') {
            qsizetype run = 0;
            while (i + run < text.size() && text[i + run] == c)
                ++run;
            // The edges of the text count as spaces, so a run at the start can't close and one at
            // the end can't open.
            const QChar before = i > 0 ? text[i - 1] : QChar(u' ');
            const QChar after = i + run < text.size() ? text[i + run] : QChar(u' ');
            const bool leftFlanking = !after.isSpace();
            const bool rightFlanking = !before.isSpace();
            bool canOpen = leftFlanking, canClose = rightFlanking;
            // An underscore between word characters does neither, which keeps snake_case intact.
            if (c == u'_') {
                canOpen = leftFlanking && !isWordChar(before);
                canClose = rightFlanking && !isWordChar(after);
            }
            if (c == u'~' && run != 2)
                canOpen = canClose = false;
            // Positions refer to the output, which is out of step with the input once an escape or
            // link has been shortened.
            const qsizetype at = out.size();
            out += text.mid(i, run);
            i += run;
            if (canClose) {
                const auto opener = std::find_if(openers.rbegin(), openers.rend(), [&](const Delimiter &d) {
                    return d.mark == c && d.length == run;
                });
                if (opener != openers.rend()) {
                    // Both removals are noted before the erase, which invalidates opener. The
                    // erase also drops runs opened after it, so pairs never cross and those inner
                    // marks stay literal.
                    removals.append({opener->at, opener->length});
                    removals.append({at, run});
                    openers.erase(std::next(opener).base(), openers.end());
                    continue;
                }
            }
            // A run that found no partner to close may still open one.
            if (canOpen)
                openers.append({at, run, c});
            continue;
        }
        out += c;
        ++i;
    }
    // Removing from the back keeps the earlier positions valid.
    std::sort(removals.begin(), removals.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[at, length] : removals)
        out.remove(at, length);
    return out;
}

} // namespace ZuzodozizOrir::Walkie
