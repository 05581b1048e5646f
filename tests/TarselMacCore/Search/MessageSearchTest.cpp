// Message search: which queries are sent, what is sent, the strict reply and a hit's match and source line.
#include "TarselMacCore/Search/MessageSearchClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include <QUrlQuery>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Checks a search hit's own logic first, then the client against a local scripted HTTP server. The
// hit tests work on values alone: a snippet with a start and a length, or a JSON record that is
// decoded and compared. The client tests queue a reply, run the search task to its end, and then
// read the request the server recorded or the error the task gave. The order matters: the reply
// has to be queued before the search that consumes it.
MessageSearchHit hit(const QString &snippet, qint64 start, qint64 length)
{
    MessageSearchHit h;
    h.snippet = snippet;
    h.matchStart = start;
    h.matchLength = length;
    return h;
}

TEST(MessageSearchHit, MatchRangeOnlyOnCharacterBoundariesInsideTheSnippet)
{
    using Range = MessageSearchHit::Range;
    // Positions count UTF-16 units, so the emoji takes 0 and 1 and the letters take 2 to 5.
    const QString emoji = QString::fromUtf8("\U0001F600abcd"); // a surrogate pair, then four letters
    struct Case {
        QString snippet;
        qint64 start;
        qint64 length;
        std::optional<Range> range;
    };
    const Case cases[] = {
        {QStringLiteral("hello world"), 6, 5, Range{6, 5}},
        {QStringLiteral("hello world"), 0, 0, std::nullopt},  // length 0
        {QStringLiteral("hello world"), -1, 3, std::nullopt}, // negative start
        {QStringLiteral("hello world"), 8, 4, std::nullopt},  // past the end
        {QStringLiteral("hello"), 2, std::numeric_limits<qint64>::max(),
         std::nullopt},                                           // end not representable
        {emoji, 1, 2, std::nullopt},                              // inside the surrogate pair
        {emoji, 2, 3, Range{2, 3}},                               // the three letters after it
        {QString::fromUtf8("cafe\u0301 ok"), 3, 1, std::nullopt}, // between a letter and its accent
    };
    for (const Case &c : cases)
        EXPECT_EQ(hit(c.snippet, c.start, c.length).matchRange(), c.range)
            << c.snippet.toStdString() << c.start;
}

TEST(MessageSearchHit, SourceIdAndStrictDecoding)
{
    MessageSearchHit h;
    h.name = QStringLiteral("Ops");
    EXPECT_EQ(h.source(), QStringLiteral("Ops"));
    h.task = QStringLiteral("Launch");
    h.from = QStringLiteral("Ana");
    EXPECT_EQ(h.source(), QStringLiteral("Ops · in Launch · Ana"));
    // The name is a plain string and keeps its place when empty, so the separator still leads; the
    // absent task drops out together with its separator.
    h.name.clear();
    h.task.reset();
    EXPECT_EQ(h.source(), QStringLiteral(" · Ana"));

    const nlohmann::json full = {
        {"threadId", "t1"}, {"messageId", "m9"}, {"at", 5.5},        {"role", "bot"}, {"kind", "text"},
        {"snippet", "abc"}, {"matchStart", 0},   {"matchLength", 1}, {"from", "Ana"}, {"botId", "b"},
        {"groupId", "g"},   {"name", "Ops"},     {"task", "Launch"}, {"extra", true}};
    const MessageSearchHit decoded = MessageSearchHit::fromJson(full);
    EXPECT_EQ(decoded.id(), QStringLiteral("t1:m9"));
    EXPECT_EQ(MessageSearchHit::fromJson(decoded.toJson()), decoded);
    nlohmann::json minimal = full;
    // These keys may all be absent at once without the decoding failing.
    for (const char *key : {"from", "botId", "groupId", "task", "extra"})
        minimal.erase(key);
    EXPECT_FALSE(MessageSearchHit::fromJson(minimal).from);
    for (const char *key :
         {"threadId", "messageId", "at", "role", "kind", "snippet", "matchStart", "matchLength", "name"}) {
        // Starts from the full record each time, so exactly one required key is absent per pass.
        nlohmann::json missing = full;
        missing.erase(key);
        EXPECT_THROW(MessageSearchHit::fromJson(missing), std::exception) << key;
    }
    // An optional sender may be absent, but one of the wrong shape still fails the whole hit.
    nlohmann::json senderRecord = full;
    senderRecord["from"] = {{"botId", "b"}, {"name", "Ana"}};
    EXPECT_THROW(MessageSearchHit::fromJson(senderRecord), std::exception);
}

TEST(MessageSearch, SearchableQueries)
{
    // The length is counted after trimming and in visible characters: e plus its accent is two
    // units but one character, below the minimum of two.
    EXPECT_FALSE(MessageSearch::isSearchable(QStringLiteral("a")));
    EXPECT_FALSE(MessageSearch::isSearchable(QStringLiteral("  a \n")));
    EXPECT_FALSE(MessageSearch::isSearchable(QString::fromUtf8("e\u0301"))); // one character
    EXPECT_TRUE(MessageSearch::isSearchable(QStringLiteral("ab")));
}

class MessageSearchClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Built anew for each call, once SetUp has the server listening; only the server carries state
    // between searches in a test.
    MessageSearchClient client() const { return MessageSearchClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

TEST_F(MessageSearchClientTest, SendsTheTrimmedQueryCutTo200Characters)
{
    // Trimmed, this is one character, so the result is empty and no request goes out; that is why
    // no reply is queued.
    EXPECT_TRUE(runTask(client().searchMessages(QStringLiteral(" a "))).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    server.enqueue(ScriptedReply::json(
        200, R"({"hits":[{"threadId":"t1","messageId":"m1","at":1,"role":"bot","kind":"text",)"
             R"("snippet":"c++ rocks","matchStart":0,"matchLength":3,"name":"Ops"}]})"));
    const QList<MessageSearchHit> hits = runTask(client().searchMessages(QStringLiteral("  c++\n")));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].name, QStringLiteral("Ops"));
    EXPECT_EQ(server.lastRequest().path(), "/api/search");
    // "+" travels as %2B so the server does not read a space.
    EXPECT_EQ(server.lastRequest().query(), "q=c%2B%2B&limit=30");

    server.enqueue(ScriptedReply::json(200, R"({"hits":[]})"));
    const QString longQuery = QString(250, u'x');
    runTask(client().searchMessages(longQuery));
    // Parsed back so that the query is compared by itself, apart from the limit: 250 characters go
    // in and 200 arrive.
    const QUrlQuery sent(QString::fromLatin1(server.lastRequest().query()));
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("q")), QString(200, u'x'));
}

TEST_F(MessageSearchClientTest, AnUnreadableReplyFailsWhole)
{
    // The first body has no hits list; the second has a hit without its snippet. One bad hit fails
    // the reply instead of being skipped.
    for (const QByteArray &body :
         {QByteArray(R"({})"), QByteArray(R"({"hits":[{"threadId":"t","messageId":"m","at":1,"role":"bot",)"
                                          R"("kind":"text","matchStart":0,"matchLength":1,"name":"x"}]})")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(client().searchMessages(QStringLiteral("ab"))),
                  TarselTransportError::unreadable());
    }
    // An error status is told apart from an unreadable reply and carries the text from the body's
    // error field.
    server.enqueue(ScriptedReply::json(500, R"({"error":"boom"})"));
    EXPECT_EQ(transportError(client().searchMessages(QStringLiteral("ab"))),
              TarselTransportError::server(500, QStringLiteral("boom")));
}

} // namespace
