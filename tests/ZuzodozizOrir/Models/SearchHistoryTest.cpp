/*
 * Covers the models behind searching and paging through chat history, plus the holder for an
 * exported transcript. Most cases start from the complete hit built by hit(), then patch or strip
 * it before reading. Wrong types and missing required keys raise DecodingError, and one bad entry
 * refuses the whole list around it, whereas unfamiliar role and kind words are tolerated. Round
 * trips confirm that absent optional keys stay absent when written.
 */
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Models/SearchHit.h"
#include "ZuzodozizOrir/Models/ThreadPage.h"
#include "ZuzodozizOrir/Models/TranscriptExport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Builds a new value on each call, so a test can change its copy freely. The match range fits the
// snippet: "the " takes 4 characters, so the match starts at 4, and "match" is 5 long. The
// optional botId, groupId and task are left out.
json hit()
{
    return json::parse(
        R"({"threadId": "t7", "messageId": "m2", "at": 1723000000000, "role": "user", "kind": "text",
        "snippet": "the match here", "matchStart": 4, "matchLength": 5, "name": "Ada", "onActivePath": true})");
}

TEST(SearchHit, FieldRules)
{
    // A patch replaces or adds keys, and a null in it is stored as null, so a missing key needs
    // the separate remove member. The matchLength row uses 2^64 - 1, which JSON parsing holds as
    // unsigned but which lies above the signed 64-bit maximum; it must be refused, not wrapped to
    // -1.
    struct Case {
        const char *name;
        json patch;
        const char *remove;
        bool refused;
    } cases[] = {
        {"minimal", json::object(), nullptr, false},
        {"optional nulls", {{"botId", nullptr}, {"groupId", nullptr}, {"task", nullptr}}, nullptr, false},
        {"role other word", {{"role", "assistant"}}, nullptr, false},
        {"kind other word", {{"kind", "video"}}, nullptr, false},
        {"role number", {{"role", 1}}, nullptr, true},
        {"role missing", json::object(), "role", true},
        {"kind missing", json::object(), "kind", true},
        {"kind null", {{"kind", nullptr}}, nullptr, true},
        {"matchStart fractional", {{"matchStart", 2.5}}, nullptr, true},
        {"matchStart text", {{"matchStart", "2"}}, nullptr, true},
        {"matchLength beyond 64 bits", {{"matchLength", 18446744073709551615ULL}}, nullptr, true},
        {"onActivePath number", {{"onActivePath", 1}}, nullptr, true},
        {"name missing", json::object(), "name", true},
        {"botId number", {{"botId", 3}}, nullptr, true},
        {"extra key", {{"score", 0.9}}, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json value = hit();
        value.update(c.patch);
        // Most rows leave remove as nullptr, which must not reach erase.
        if (c.remove)
            value.erase(c.remove);
        if (c.refused)
            EXPECT_THROW(SearchHit::fromJson(value), DecodingError);
        else
            EXPECT_NO_THROW(SearchHit::fromJson(value));
    }
    // The table only shows that unfamiliar words are accepted; here their values are checked.
    // "assistant" reads as bot, and "video" as unknown.
    json assistant = hit();
    assistant["role"] = "assistant";
    assistant["kind"] = "video";
    const SearchHit bare = SearchHit::fromJson(assistant);
    EXPECT_EQ(bare.role, Message::Role::bot);
    EXPECT_EQ(bare.kind, Message::Kind::unknown);
}

TEST(SearchHit, IdentityEqualityAndRoundTrip)
{
    const SearchHit a = SearchHit::fromJson(hit());
    EXPECT_EQ(a.id(), u"t7:m2");
    EXPECT_EQ(a.toJson(), hit()); // no optional keys written
    SearchHit b = a;
    EXPECT_EQ(a, b);
    // The id joins threadId and messageId, so a changed snippet makes the hits unequal while both
    // keep "t7:m2".
    b.snippet = QStringLiteral("other");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());

    json full = hit();
    full.update(json::parse(R"({"botId": "b1", "groupId": "g1", "task": "T"})"));
    EXPECT_EQ(SearchHit::fromJson(full).toJson(), full);
}

TEST(SearchResponse, StrictList)
{
    EXPECT_TRUE(SearchResponse::fromJson(json::parse(R"({"hits": []})")).hits.isEmpty());
    EXPECT_THROW(SearchResponse::fromJson(json::object()), DecodingError);
    EXPECT_THROW(SearchResponse::fromJson(json::parse(R"({"hits": null})")), DecodingError);
    json bad = hit();
    // Only the second hit is broken, so the path "hits[1].kind" shows that the index counts from
    // zero and that the error names the key inside the entry.
    bad.erase("kind");
    try {
        SearchResponse::fromJson(json{{"hits", json::array({hit(), bad})}});
        FAIL() << "accepted";
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.path(), u"hits[1].kind");
    }
    // The same hit twice yields two entries: the list is not reduced to distinct ids.
    const SearchResponse two = SearchResponse::fromJson(json{{"hits", json::array({hit(), hit()})}});
    EXPECT_EQ(two.hits.size(), 2);
}

TEST(ThreadPage, HasMoreKeepsAbsentApartFromFalse)
{
    const ThreadPage empty = ThreadPage::fromJson(json::parse(R"({"messages": []})"));
    EXPECT_TRUE(empty.messages.isEmpty());
    EXPECT_FALSE(empty.hasMore.has_value());
    EXPECT_EQ(empty.toJson(), json::parse(R"({"messages": []})"));
    // An empty optional is not equal to false, so this passes only when false was really read. A
    // null, in contrast, reads as absent, and text is refused.
    EXPECT_EQ(ThreadPage::fromJson(json::parse(R"({"messages": [], "hasMore": false})")).hasMore, false);
    EXPECT_FALSE(
        ThreadPage::fromJson(json::parse(R"({"messages": [], "hasMore": null})")).hasMore.has_value());
    EXPECT_THROW(ThreadPage::fromJson(json::parse(R"({"messages": [], "hasMore": "no"})")), DecodingError);
    EXPECT_THROW(ThreadPage::fromJson(json::parse(R"({"messages": [{"id": "a", "at": 1}, {"id": "b"}]})")),
                 DecodingError);
    const ThreadPage page = ThreadPage::fromJson(json::parse(
        R"({"messages": [{"id": "a", "at": 1, "role": "bot", "kind": "text"}], "hasMore": true})"));
    EXPECT_EQ(ThreadPage::fromJson(page.toJson()), page);
}

TEST(TranscriptExport, HoldsTheDownload)
{
    const TranscriptExport file{QByteArray("# Chat\n"), QStringLiteral("chat.md"),
                                QStringLiteral("text/markdown")};
    EXPECT_EQ(file.data, QByteArray("# Chat\n"));
    EXPECT_EQ(file.filename, u"chat.md");
}

} // namespace
