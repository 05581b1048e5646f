// The quick-reply chips: their defaults and the stored list that falls back to them.
#include "ZuzodozizOrir/Composer/QuickReply.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Pins the key, texts and order literally, so an accidental change to any of them shows up here.
TEST(QuickReply, FixedTables)
{
    EXPECT_EQ(QuickReply::storageKey(), "companion.quickReplies");
    const QList<QuickReply> &chips = QuickReply::defaults();
    // An ASSERT, because the lines below index the list up to 3.
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[0],
              (QuickReply{"default.diff", "Show diff", "Show latest git diff", "arrow.triangle.pull"}));
    EXPECT_EQ(chips[1],
              (QuickReply{"default.tests", "Run tests", "Run all automated tests", "checkmark.seal"}));
    EXPECT_EQ(chips[2], (QuickReply{"default.explain", "Explain steps", "Explain the changes in detail",
                                    "text.bubble"}));
    EXPECT_EQ(chips[3], (QuickReply{"default.next", "What's next?", "What should we do next?", "sparkles"}));
    // The order differs from that of the chips: chip 0 uses symbol 1, chips 1 and 2 use 2 and 3,
    // and chip 3 uses (3 + 1) % 4 = 0.
    const QStringList symbols = QuickReply::iconChoices();
    EXPECT_EQ(symbols, (QStringList{"sparkles", "arrow.triangle.pull", "checkmark.seal", "text.bubble",
                                    "hammer", "ladybug", "doc.text", "terminal", "paperplane",
                                    "magnifyingglass", "clock.arrow.circlepath", "list.bullet"}));
    // The default chips use the first four symbols.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chips[i].icon, symbols[(i + 1) % 4]);
}

// The output has no spaces and a fixed key order of id, title, prompt and icon.
TEST(QuickReply, EncodesCompactInKeyOrderAndRoundTrips)
{
    // The title forces an escaped quote, while the slash and the accented letters must come out
    // unescaped.
    const QList<QuickReply> one{{"a", "T \"q\"", "é/ü", "hammer"}};
    EXPECT_EQ(QuickReply::encode(one).value_or(""),
              QString::fromUtf8(R"([{"id":"a","title":"T \"q\"","prompt":"é/ü","icon":"hammer"}])"));
    EXPECT_EQ(QuickReply::decode(QuickReply::encode(QuickReply::defaults()).value_or("")),
              QuickReply::defaults());
    // The fallback "x" differs from the expected text, so a missing result cannot pass for an
    // encoded empty list.
    EXPECT_EQ(QuickReply::encode({}).value_or("x"), "[]");
}

// Decoding is all or nothing: one bad element replaces the whole list with the defaults instead of
// being dropped. An empty array is valid and stays empty, so having no chips is not mistaken for a
// defect.
TEST(QuickReply, DecodeKeepsValidListsAndFallsBackOnEveryDefect)
{
    const struct {
        const char *name;
        const char *text;
        // Ids are trimmed only for the blank and duplicate checks. " a" collides with "a", yet a
        // valid id such as " a\n" comes back with its blanks, and an unknown icon name is kept as
        // well.
        QList<QuickReply> expected;
    } rows[] = {
        {"empty array is a list", "[]", {}},
        {"extra key ignored, key order free",
         R"([{"icon":"i","extra":1,"prompt":"p","title":"t","id":"x"}])",
         {{"x", "t", "p", "i"}}},
        {"blanks around ids are kept",
         "[{\"id\":\" a\\n\",\"title\":\"\",\"prompt\":\"\",\"icon\":\"\"},"
         "{\"id\":\"b\",\"title\":\"\",\"prompt\":\"\",\"icon\":\"nonsense\"}]",
         {{" a\n", "", "", ""}, {"b", "", "", "nonsense"}}},
        {"empty text", "", QuickReply::defaults()},
        {"not JSON", "[{", QuickReply::defaults()},
        {"an object, not a list", R"({"id":"a","title":"t","prompt":"p","icon":"i"})",
         QuickReply::defaults()},
        {"missing icon", R"([{"id":"a","title":"t","prompt":"p"}])", QuickReply::defaults()},
        {"number title", R"([{"id":"a","title":5,"prompt":"p","icon":"i"}])", QuickReply::defaults()},
        {"element not an object", R"(["a"])", QuickReply::defaults()},
        {"blank id", "[{\"id\":\" \\u00a0\\t\",\"title\":\"t\",\"prompt\":\"p\",\"icon\":\"i\"}]",
         QuickReply::defaults()},
        {"same id after trimming",
         R"([{"id":"a","title":"t","prompt":"p","icon":"i"},{"id":" a","title":"u","prompt":"q","icon":"j"}])",
         QuickReply::defaults()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QuickReply::decode(QString::fromUtf8(row.text)), row.expected);
    }
    // Length and number of chips are not limited.
    QList<QuickReply> many;
    // The index serves as the id because duplicates would bring back the defaults. Each title has
    // 3000 characters.
    for (int i = 0; i < 60; ++i)
        many.append({QString::number(i), QString(3000, QChar('x')), "p", "i"});
    // This list is not the default one, so a fallback on either side would fail the comparison.
    EXPECT_EQ(QuickReply::decode(QuickReply::encode(many).value_or("")), many);
}

} // namespace
