// The register's generic reading rules through the typed send, and the send that carries an API key.
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "TarselMacCore/Transport/ReplyReaders.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// The smallest record a reader can build: one required text. An element such as {"name":1} fails
// on the type of the field, and {} fails because the field is missing.
struct Named {
    QString name;
    bool operator==(const Named &) const = default;
    static Named fromJson(const nlohmann::json &json)
    {
        using namespace ZuzodozizOrir::Json;
        // The shape is checked before the field is looked up, so an array or a number is refused
        // as a whole.
        expectObject(json);
        return {required<QString>(json, "name")};
    }
};

// Builds a JSON array of exactly `count` valid records, so that only the length can make a reader
// refuse it. The comma goes before each element but the first: namedList(2) gives
// [{"name":"n0"},{"name":"n1"}], and 0 gives [].
QByteArray namedList(int count)
{
    QByteArray list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"name":"n)") + QByteArray::number(i) + R"("})";
    return list + "]";
}

class TypedRepliesTest : public ::testing::Test {
protected:
    // The account is built from the server's origin, so the server must listen before
    // `transport()` is called. A failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    TransportCore transport() const { return TransportCore(accountFor(server)); }

    // Whether `reader` accepts `body` when it comes back through the typed send.
    template <typename T> bool reads(const QByteArray &body, std::function<T(const nlohmann::json &)> reader)
    {
        // One reply is queued for the one request sent below, so no case leaves a reply behind for
        // the next.
        server.enqueue(ScriptedReply::text(200, body, "application/json"));
        const TransportCore t = transport();
        try {
            // The value the reader returns is dropped. Acceptance means only that neither the send
            // nor the reader threw, which is why the readers below may return true throughout.
            runTask(t.send<T>(t.request("GET", "/api/x"), reader));
            return true;
        } catch (const TarselTransportError &error) {
            // A refusal must be the `unreadable` error. Another transport error still returns
            // false but also marks the test as failed, so a case cannot pass for the wrong reason.
            // Exceptions of other types leave this function.
            EXPECT_EQ(error, TarselTransportError::unreadable());
            return false;
        }
    }
    TestHttpServer server;
};

TEST_F(TypedRepliesTest, GenericRulesOfTheRegister)
{
    using namespace ReplyReaders;
    using Reader = std::function<bool(const nlohmann::json &)>;
    // The size comparison holds for lists of every length, so a body is refused only when `list`
    // throws. The limit is captured by value because the returned reader outlives this call.
    const auto listOf = [](std::optional<qsizetype> limit) -> Reader {
        return [limit](const nlohmann::json &json) { return list<Named>(json, limit).size() >= 0; };
    };
    const auto listUnderKey = [](qsizetype limit) -> Reader {
        return [limit](const nlohmann::json &json) {
            return listUnder<Named>(json, "instances", limit).size() >= 0;
        };
    };
    const Reader ack = acknowledged;
    const Reader ok = [](const nlohmann::json &json) {
        confirmed(json, "ok");
        return true;
    };
    const Reader okIfPresent = [](const nlohmann::json &json) {
        confirmedIfPresent(json, "ok");
        return true;
    };
    const Reader textUnder = [](const nlohmann::json &json) {
        return !under<QString>(json, "text").isNull();
    };
    // Null gives an empty optional and a record gives a filled one; the expression is true for
    // both. Only a throw from `orNull`, as for {} without its name, counts as a refusal.
    const Reader nullable = [](const nlohmann::json &json) { return !orNull<Named>(json) || true; };

    struct Case {
        const char *rule;
        QByteArray body;
        Reader reader;
        bool accepted;
    };
    // The limits are inclusive and refuse the whole list instead of shortening it: 512 records
    // pass and 513 fail. Each limit is tested on both sides of its edge, so a comparison that is
    // off by one shows up.
    const QList<Case> cases = {
        {"ack: object", "{}", ack, true},
        {"ack: array", "[]", ack, true},
        {"ack: true", "true", ack, true},
        {"ack: null", "null", ack, true},
        {"ack: string", R"("done")", ack, true},
        {"ack: empty body", "", ack, false},
        {"ack: not JSON", "{", ack, false},
        {"array: empty", "[]", listOf(std::nullopt), true},
        {"array: object instead", R"({"items":[]})", listOf(std::nullopt), false},
        {"array: one bad element", R"([{"name":"a"},{"name":1}])", listOf(std::nullopt), false},
        {"null identity", "null", nullable, true},
        {"identity: empty object", "{}", nullable, false},
        {"wrapper: key", R"({"text":"t","other":1})", textUnder, true},
        {"wrapper: null", R"({"text":null})", textUnder, false},
        {"wrapper: missing", "{}", textUnder, false},
        {"wrapper: record expected, array given", "[]", textUnder, false},
        {"512 pass", R"({"instances":)" + namedList(512) + "}", listUnderKey(engineListLimit), true},
        {"513 fail", R"({"instances":)" + namedList(513) + "}", listUnderKey(engineListLimit), false},
        {"256 pass", R"({"instances":)" + namedList(256) + "}", listUnderKey(providerKeyRowLimit), true},
        {"257 fail", R"({"instances":)" + namedList(257) + "}", listUnderKey(providerKeyRowLimit), false},
        {"64 pass", R"({"instances":)" + namedList(64) + "}", listUnderKey(customProviderLimit), true},
        {"65 fail", R"({"instances":)" + namedList(65) + "}", listUnderKey(customProviderLimit), false},
        {"ok true", R"({"ok":true})", ok, true},
        {"ok false is a failure", R"({"ok":false})", ok, false},
        {"ok absent", "{}", ok, false},
        {"optional ok absent", "{}", okIfPresent, true},
        {"optional ok false is a failure", R"({"ok":false})", okIfPresent, false},
        {"optional ok as text", R"({"ok":"true"})", okIfPresent, false},
    };
    for (const Case &c : cases) {
        // The trace names the rule for the expectation inside `reads` as well, which otherwise
        // could not tell which case it belongs to.
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(reads<bool>(c.body, c.reader), c.accepted);
    }

    QList<QString> many;
    // Seventy names go past the limit of 64, so "64" to "69" must be left out.
    for (int i = 0; i < 70; ++i)
        many.append(QString::number(i));
    // A braced pair whose first part is a string becomes an object member, so this is {"models":
    // [...]}. The lambda is called in place to turn the texts into standard strings.
    const nlohmann::json names = {{"models", [&] {
                                       std::vector<std::string> v;
                                       for (const QString &n : many)
                                           v.push_back(n.toStdString());
                                       return v;
                                   }()}};
    // Unlike the record lists above, too many names are no failure here: the first 64, "0" to
    // "63", are kept in their order.
    EXPECT_EQ(firstTexts(names, "models", fetchedModelNameLimit), many.mid(0, 64));
}

// A server may repeat the key in its error sentence. The send that carries a key has to replace it
// there while the status and the rest of the sentence stay as they were.
TEST_F(TypedRepliesTest, KeyNeverReachesTheErrorSentence)
{
    const TransportCore t = transport();
    // The key holds a plus sign, which has a meaning of its own in regular expressions, so the
    // replacement has to match the key literally.
    const QString key = QStringLiteral("sk-live+secret/1");
    // The key appears twice, so hiding just the first occurrence would fail the comparison below.
    server.enqueue(
        ScriptedReply::json(400, R"({"error":"Key sk-live+secret/1 was refused; sk-live+secret/1"})"));
    const std::optional<TarselTransportError> error = transportError(t.sendCarryingKey<bool>(
        t.request("POST", "/api/x", {}, nlohmann::json{{"apiKey", key.toStdString()}}), key,
        ReplyReaders::acknowledged));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TarselTransportError::server(
                          400, QStringLiteral("Key [key hidden] was refused; [key hidden]")));
    // The exception's own text is a second place where the key could surface, so it is searched
    // separately from the message.
    EXPECT_FALSE(QString::fromUtf8(error->what()).contains(key));

    // A key sent with surrounding blanks and echoed trimmed is hidden too.
    EXPECT_EQ(
        TransportCore::withKeyHidden(TarselTransportError::server(401, QStringLiteral("bad sk-1")), " sk-1 "),
        TarselTransportError::server(401, QStringLiteral("bad [key hidden]")));
    // An empty key changes nothing, and other failures pass unchanged.
    EXPECT_EQ(
        TransportCore::withKeyHidden(TarselTransportError::server(401, QStringLiteral("bad")), QString()),
        TarselTransportError::server(401, QStringLiteral("bad")));
    // A cut-off body under status 200 gives an error without a server sentence, and it must keep
    // its kind on the way through the key-hiding send.
    server.enqueue(ScriptedReply::json(200, "{"));
    EXPECT_EQ(
        transportError(t.sendCarryingKey<bool>(t.request("GET", "/api/x"), key, ReplyReaders::acknowledged)),
        TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    EXPECT_TRUE(
        runTask(t.sendCarryingKey<bool>(t.request("GET", "/api/x"), key, ReplyReaders::acknowledged)));
}

} // namespace
