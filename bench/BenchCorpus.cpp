/*
 * Builds pseudo-random text for benchmarks: Markdown replies, a server-sent event stream that
 * carries such replies, log lines and runs of very short lines. Words make sentences, sentences
 * make blocks and blocks make a reply; the stream cuts replies into deltas, and the log borrows
 * single words and sentences. Functions that take a seed make their own generator, while the
 * others move on the one they are handed. The only state shared between calls is constant tables.
 * Adding, dropping or moving a draw changes the text that follows it for a given seed.
 */
#include "BenchCorpus.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace BenchCorpus {

namespace {

// Kept as UTF-8 and decoded on each draw. "returns" is listed twice, so it comes up twice as often
// as the others, and the thumb with its skin tone takes four UTF-16 units, so sizes are not counts
// of visible characters.
constexpr std::array words{
    "the",      "build",   "server",  "request", "returns", "a",        "list",    "of",
    "items",    "and",     "then",    "we",      "check",   "whether",  "it",      "is",
    "cached",   "before",  "sending", "reply",   "to",      "client",   "config",  "file",
    "path",     "update",  "test",    "passes",  "failing", "because",  "missing", "value",
    "function", "returns", "null",    "when",    "input",   "empty",    "café",    "naïve",
    "résumé",   "Zürich",  "déjà",    "vu",      "日本語",  "テスト",   "🙂",    "👍🏽",
    "status",   "queue",   "worker",  "retry",   "timeout", "database", "index",   "migration",
};

constexpr std::array languages{"cpp", "python", "ts", "bash", "json", ""};

QString word(Random &random)
{
    return QString::fromUtf8(words[random.below(int(words.size()))]);
}

// A sentence with the inline styles replies carry.
QString sentence(Random &random)
{
    QString text;
    // 6 to 19 words. Eight of the 40 cases below add markup or a link, so about one word in five
    // is not plain.
    const int length = 6 + random.below(14);
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            text += u' ';
        // Drawn before the style, even for the bare link in case 6, which leaves the word out.
        const QString w = word(random);
        switch (random.below(40)) {
        case 0:
            text += u"**" + w + u"**";
            break;
        case 1:
            text += u'*' + w + u'*';
            break;
        case 2:
            text += u'`' + w + u"()`";
            break;
        case 3:
            text += u'[' + w + u"](https://example.com/docs/" + w + u')';
            break;
        case 4:
            text += u"_" + w + u"_";
            break;
        case 5:
            text += u"~~" + w + u"~~";
            break;
        case 6:
            text += u"<https://example.org/" + QString::number(random.below(1000)) + u'>';
            break;
        case 7:
            text += w + u" &amp;";
            break;
        default:
            text += w;
        }
    }
    return text + u'.';
}

QString paragraph(Random &random)
{
    QStringList sentences;
    // One to four sentences. The separator is chosen once for the whole paragraph, and a single
    // newline does not end a Markdown paragraph.
    const int count = 1 + random.below(4);
    for (int i = 0; i < count; ++i)
        sentences.append(sentence(random));
    // Some replies wrap their paragraphs.
    return sentences.join(random.chance(30) ? u'\n' : u' ');
}

QString codeBlock(Random &random)
{
    QString text = QStringLiteral("```") + QString::fromUtf8(languages[random.below(int(languages.size()))]);
    const int lines = 2 + random.below(12);
    for (int i = 0; i < lines; ++i) {
        // Indents by 0, 4, 8 or 12 spaces, giving lines such as "let cached = call(file, 42);".
        text += u'\n' + QString(random.below(4) * 4, u' ') + QStringLiteral("let ") + word(random) +
                QStringLiteral(" = call(") + word(random) + QStringLiteral(", ") +
                QString::number(random.below(100)) + QStringLiteral(");");
    }
    // The fence is closed here, or the blocks after it in the reply would be read as code.
    return text + QStringLiteral("\n```");
}

QString list(Random &random)
{
    QStringList items;
    const int count = 2 + random.below(6);
    // One style holds for the whole list: bullets, numbers or tasks. Only a task's tick is drawn
    // per item.
    const int style = random.below(3);
    for (int i = 0; i < count; ++i) {
        QString marker = style == 0 ? QStringLiteral("- ")
                         : style == 1
                             ? QString::number(i + 1) + QStringLiteral(". ")
                             : (random.chance(50) ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] "));
        items.append(marker + sentence(random));
        // The continuation is an extra entry in items, but numbering follows i, so item 2 is still
        // "2." after a continued item 1.
        if (random.chance(15))
            items.append(QStringLiteral("  ") + sentence(random)); // a continued item
    }
    return items.join(u'\n');
}

} // namespace

QString reply(Random &random)
{
    QStringList blocks;
    const int count = 1 + random.below(6);
    for (int i = 0; i < count; ++i) {
        // Out of 20: 9 paragraphs, 4 lists, 2 code blocks, 2 headings of level 1 to 3, 2 quotes
        // and 1 rule.
        const int kind = random.below(20);
        if (kind < 9)
            blocks.append(paragraph(random));
        else if (kind < 13)
            blocks.append(list(random));
        else if (kind < 15)
            blocks.append(codeBlock(random));
        else if (kind < 17)
            blocks.append(QString(1 + random.below(3), u'#') + u' ' + sentence(random));
        else if (kind < 19)
            blocks.append(QStringLiteral("> ") + sentence(random) + QStringLiteral("\n> ") +
                          sentence(random));
        else
            blocks.append(QStringLiteral("---"));
    }
    // The blank line matters: "---" directly under a paragraph would turn that paragraph into a
    // heading instead of drawing a rule.
    return blocks.join(QStringLiteral("\n\n"));
}

QStringList replies(int count, std::uint64_t seed)
{
    Random random(seed);
    // One generator runs through all the replies; seeding it anew for each would repeat the same
    // reply.
    QStringList result;
    for (int i = 0; i < count; ++i)
        result.append(reply(random));
    return result;
}

// The frame count is a lower bound, because a turn that has begun is finished. With 10 asked for,
// deltas stop once 10 frames are out, and then the message, an optional patch, card and
// notification, and the turn's end follow: 10 to 15 in all. The opening hello is sent even for 0.
QByteArray eventStream(int frames, std::uint64_t seed)
{
    using nlohmann::json;
    Random random(seed);
    QByteArray body;
    qint64 seq = 0;
    int messages = 0;
    // Takes the frame by value to stamp its number on it. dump() without an indent escapes the
    // newlines in a reply, so the JSON fits on one data line; the blank line ends the event.
    const auto emit = [&](json frame) {
        frame["seq"] = seq;
        body += "id: e1:" + QByteArray::number(seq) + "\ndata: " + QByteArray::fromStdString(frame.dump()) +
                "\n\n";
        ++seq;
    };
    // A patch passes the same n as its message, so id, parent and time stay equal and only the
    // text differs.
    const auto message = [&](int n, const QString &text) {
        return json{{"id", "m" + std::to_string(n)},
                    {"role", "bot"},
                    {"kind", "text"},
                    {"at", 1.7e12 + n},
                    {"parentId", "m" + std::to_string(n - 1)},
                    {"text", text.toStdString()}};
    };
    emit({{"kind", "hello"}, {"cursor", "e1:0"}, {"resumed", false}});
    while (seq < frames) {
        const QString text = reply(random);
        // One of four threads, kept for the whole turn, so turns follow one another and never
        // interleave.
        const std::string thread = "t" + std::to_string(random.below(4));
        // The reply streams in, then arrives whole; sometimes it is patched afterwards.
        for (qsizetype at = 0; at < text.size() && seq < frames; at += 40) {
            // Each delta holds up to 40 UTF-16 units: a reply of 100 goes out as 40, 40 and 20.
            emit({{"kind", "runtime"},
                  {"event",
                   {{"type", "content.delta"},
                    {"threadId", thread},
                    {"delta", text.mid(at, 40).toStdString()},
                    {"streamKind", "assistant_text"}}}});
        }
        ++messages;
        emit({{"kind", "message"}, {"threadId", thread}, {"message", message(messages, text)}});
        if (random.chance(20))
            emit({{"kind", "message.patch"},
                  {"threadId", thread},
                  {"message", message(messages, text + u" ✓")}});
        if (random.chance(15)) {
            emit({{"kind", "card.v0"},
                  {"card",
                   {{"schemaVersion", "0.1"},
                    {"kind", "running-task"},
                    {"cardId", "c" + std::to_string(messages)},
                    {"botId", "b1"},
                    {"threadId", thread},
                    {"createdAt", "2024-08-07T09:00:00Z"},
                    {"updatedAt", "2024-08-07T09:00:01Z"},
                    {"taskId", "k" + std::to_string(messages)},
                    {"state", "running"}}}});
        }
        if (random.chance(10)) {
            emit({{"kind", "notify"},
                  {"notification",
                   {{"kind", "reply"},
                    {"botId", "b1"},
                    {"botName", "Ada"},
                    {"threadId", thread},
                    {"title", "Ada"},
                    {"body", sentence(random).toStdString()}}}});
        }
        // Sent even when the frame limit was reached during the turn, so the stream does not end
        // inside one.
        emit({{"kind", "runtime"}, {"event", {{"type", "turn.completed"}, {"threadId", thread}}}});
    }
    return body;
}

// The size is measured in UTF-16 units, not encoded bytes. It is tested before each line, so the
// text ends with a whole line and may run past the size by part of that line.
QString pastedLog(qsizetype bytes, std::uint64_t seed)
{
    Random random(seed);
    constexpr std::array levels{"INFO", "WARN", "DEBUG", "ERROR"};
    QString text;
    while (text.size() < bytes) {
        // Zero-padded to fixed widths: 5, 7 and 42 give "09:05:07.042".
        text += QStringLiteral("2024-08-07 09:%1:%2.%3 ")
                    .arg(random.below(60), 2, 10, QChar(u'0'))
                    .arg(random.below(60), 2, 10, QChar(u'0'))
                    .arg(random.below(1000), 3, 10, QChar(u'0'));
        text += QString::fromUtf8(levels[random.below(int(levels.size()))]);
        // The bare "<" and "&" look like the start of a tag or an entity, though they are ordinary
        // log text.
        text +=
            QStringLiteral(" <worker-") + QString::number(random.below(16)) + QStringLiteral(" path=/srv/");
        text += word(random) + u'/' + word(random) + QStringLiteral(" q=a&b=") +
                QString::number(random.below(99));
        if (random.chance(30))
            text += QStringLiteral(" if (x < y && y > 0) retry");
        text += u' ' + sentence(random) + u'\n';
    }
    return text;
}

// Nearly every line can open, close or change a Markdown block, so block structure outweighs
// inline text. The longest entry has 7 characters plus its newline, so asking for 1,000 gives
// 1,000 to 1,007 units.
QString shortLines(qsizetype bytes, std::uint64_t seed)
{
    Random random(seed);
    constexpr std::array starts{"- a", "* b", "1. c", "12) d",   "# e",     "### f", "> g",  "---", "~~~",
                                "```", "  h", "i",    "- [ ] j", "- [x] k", "",      "2. l", "+ m", "_ _ _"};
    QString text;
    while (text.size() < bytes)
        text += QString::fromUtf8(starts[random.below(int(starts.size()))]) + u'\n';
    return text;
}

} // namespace BenchCorpus
