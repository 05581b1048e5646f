// The line-level server-sent-events reader, case by case over whole blocks of lines.
#include "ZuzodozizOrir/SSE/SSEParser.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// One row of the table below. Lines come without their line feed, so an empty string stands for
// the blank line that ends a block, and a row that expects no events leaves `events` empty.
struct ParserCase {
    const char *name;
    QStringList lines;
    QList<SSEEvent> events; // in the order the lines complete them
};

// Most lines complete nothing and give no event, so only the lines that do add to the list. Fields
// still pending after the last line stay in the parser, where the caller can look at them.
QList<SSEEvent> feed(SSEParser &parser, const QStringList &lines)
{
    QList<SSEEvent> events;
    for (const QString &line : lines)
        if (auto event = parser.line(line))
            events.append(*event);
    return events;
}

// Without a second argument the event has no id at all, which differs from an id that is present
// but empty: the row "an empty id is an id" expects data("x", "").
SSEEvent data(const QString &text, std::optional<QString> id = std::nullopt)
{
    return SSEEvent{std::move(id), text};
}

} // namespace

TEST(SSEParser, BlocksOfLinesGiveTheirEvents)
{
    const QList<ParserCase> cases = {
        {"one data line", {"data: {\"kind\":\"config\"}", ""}, {data("{\"kind\":\"config\"}")}},
        {"an empty data value still adds a line", {"data: a", "data:", "data: b", ""}, {data("a\n\nb")}},
        {"only one leading space is removed", {"data:  two spaces", ""}, {data(" two spaces")}},
        {"no space after the colon keeps the whole value", {"data:x", ""}, {data("x")}},
        {"further colons stay in the value", {"data: a:b: c", ""}, {data("a:b: c")}},
        {"a data line without a colon adds nothing", {"data", "data: x", ""}, {data("x")}},
        {"a block of colon-less data lines gives no event", {"data", "data", ""}, {}},
        {"ids without data give no event and are not carried on", {"id: 7", "", "data: x", ""}, {data("x")}},
        {"the last id wins", {"id: 1", "data: x", "id: 2", ""}, {data("x", "2")}},
        {"an empty id is an id", {"id:", "data: x", ""}, {data("x", "")}},
        {"comments are ignored between fields",
         {": hello", "data: a", ":", "data: b", ": bye", ""},
         {data("a\nb")}},
        {"event and retry change nothing", {"event: frame", "retry: 10", "data: x", ""}, {data("x")}},
        {"unknown fields are ignored", {"Data: nope", "data : nope", "data: x", ""}, {data("x")}},
        {"a trailing carriage return is dropped", {"data: x\r", "\r"}, {data("x")}},
        {"a carriage return inside a line stays", {"data: a\rb", ""}, {data("a\rb")}},
        {"two empty lines dispatch at most one event", {"data: x", "", ""}, {data("x")}},
        {"several events in a row", {"data: 1", "", "id: b", "data: 2", ""}, {data("1"), data("2", "b")}},
        {"a byte-order mark spoils the first field name", {QString(QChar(0xFEFF)) + "data: lost", ""}, {}},
        {"a mark after the colon makes it another character",
         {QString("data:") + QChar(0x0301) + "x", ""},
         {}},
        {"a mark after the space keeps the space",
         {QString("data: ") + QChar(0x0301) + "x", ""},
         {data(QString(" ") + QChar(0x0301) + "x")}},
        {"a mark after a comment colon makes it a field line",
         {QString(":") + QChar(0x0301) + "data: x", QString("data") + QChar(0x0301) + ": y", "data: z", ""},
         {data("z")}},
        {"a colon fused with a mark is not where the value starts",
         {QString("data") + ":" + QChar(0x0301) + ":v", ""},
         {}},
    };
    for (const ParserCase &c : cases) {
        SCOPED_TRACE(c.name);
        SSEParser parser;
        EXPECT_EQ(feed(parser, c.lines), c.events);
        // Each row ends with a blank line, so nothing may be left pending, even where the block
        // gave no event. Otherwise an id or a data line would leak into the next block.
        EXPECT_TRUE(parser.fields().isEmpty());
    }
}

TEST(SSEParser, ParserDropsOnlyOneCarriageReturn)
{
    // The reader removes the carriage return before the line feed; the parser removes one more.
    SSEParser parser;
    // "x\r" loses its one carriage return, "y\r\r" keeps one of two, and the line feed between
    // them comes from joining the two data lines.
    EXPECT_EQ(feed(parser, {"data: x\r", "data: y\r\r", ""}), QList<SSEEvent>{data("x\ny\r")});
}

TEST(SSEParser, FieldsAreCollectedInOrderAndResetForgetsThem)
{
    SSEParser parser;
    EXPECT_FALSE(parser.line("id: 1"));
    EXPECT_FALSE(parser.line("data: a"));
    const QList<SSEParser::Field> expected = {{"id", "1"}, {"data", "a"}};
    EXPECT_EQ(parser.fields(), expected);
    parser.reset();
    EXPECT_TRUE(parser.fields().isEmpty());
    // With the id and the data line forgotten, the blank line has nothing to dispatch. Without the
    // reset it would have given data("a", "1").
    EXPECT_FALSE(parser.line(""));
}

TEST(SSEParser, EventFromFields)
{
    EXPECT_FALSE(SSEParser::event({}));
    // Only a data field makes an event; an id or an event name alone does not.
    EXPECT_FALSE(SSEParser::event({{"id", "1"}, {"event", "x"}}));
    // An empty data value still counts as data, so the event exists and its text is empty.
    EXPECT_EQ(SSEParser::event({{"data", ""}}), data(""));
    EXPECT_EQ(SSEParser::event({{"data", "a"}, {"id", "1"}, {"data", "b"}, {"id", "2"}}), data("a\nb", "2"));
}

// A long line whose colons all carry a combining mark: none of them separates a field, and the one plain
// colon at its end still does.
TEST(SSEParser, ColonsFusedWithMarksAcrossALongLineAreNoSeparators)
{
    // This makes 4 + 3 × 40000 = 120004 characters with 40000 colons, each followed by a combining
    // acute accent that fuses with it.
    const QString fused = QStringLiteral("data") + QStringLiteral("x:\u0301").repeated(40000);
    SSEParser parser;
    EXPECT_FALSE(parser.line(fused));
    EXPECT_TRUE(parser.fields().isEmpty());

    // The last colon is followed by a space, not a mark, so it separates: everything before it is
    // the name, and the value is "v" once the one leading space is gone.
    EXPECT_FALSE(parser.line(fused + QStringLiteral(": v")));
    // Stops here on an empty list, since first() below needs an element.
    ASSERT_EQ(parser.fields().size(), 1);
    EXPECT_EQ(parser.fields().first().name, fused);
    EXPECT_EQ(parser.fields().first().value, u"v"_qs);
}
