// The origin rule, kept verbatim, and the saved session record.
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "ZuzodozizOrir/Json/DecodingError.h"

using namespace TarselMacCore;

namespace {

// Exercises the two things a saved sign-in rests on: the rule for which server addresses are
// accepted, and the JSON form of the account record. Addresses go through
// TransportCore::validatedOrigin, which returns the text as typed with a parsed URL or throws.
// Account records are read, written back and compared.
TEST(ValidatedOrigin, AcceptsAndRefusesAsTyped)
{
    const QStringList accepted = {
        "https://example.com",   "https://example.com/",        "https://example.com:8443/",
        "https://10.0.0.5",      "HTTPS://EXAMPLE.COM",         "http://localhost",
        "http://LocalHost:8799", "http://app.localhost:8799",   "http://a.b.localhost:8799",
        "http://127.0.0.1:8799", "http://127.255.255.254:8799", "http://[::1]:8799",
        "https://localhost.",    "https://localhost:/",
    };
    for (const QString &text : accepted) {
        SCOPED_TRACE(text.toStdString());
        const ServerOrigin origin = TransportCore::validatedOrigin(text);
        EXPECT_EQ(origin.text, text); // unchanged: letter case and final "/" kept
        EXPECT_TRUE(origin.url.isValid());
    }

    const QStringList refused = {
        "",
        "not a url",
        "example.com",
        "http://localhost.",
        "http://127.1",
        "http://127.0.0",
        "http://127.0.0.1.",
        "http://127..0.1",
        "http://127.000.0.1",
        "http://0127.0.0.1",
        "http://127.0.0.256",
        "http://128.0.0.1:8799",
        "http://10.0.0.5:8799",
        "http://192.168.1.20:8799",
        "http://[0:0:0:0:0:0:0:1]",
        "http://mylocalhost",
        "http://example.com",
        "ws://localhost",
        "ftp://localhost",
        "https://example.com/app",
        "https://example.com?",
        "https://example.com/?a=1",
        "https://example.com#",
        "https://example.com/#top",
        "https://user@example.com",
        "https://user:pw@example.com",
        "https://@example.com",
        "https://",
        " https://example.com",
        "https://exa mple.com",
    };
    for (const QString &text : refused) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(TransportCore::validatedOrigin(text), TarselTransportError);
    }
}

TEST(ZerezuvAccount, JsonKeysAndOptionalUserId)
{
    const auto full = nlohmann::json::parse(
        R"({"origin":"https://h/","cookieName":"n","cookieValue":"v","userID":"u1","extra":1})");
    // The unknown key "extra" is ignored on reading and is gone when the record is written back.
    const ZerezuvAccount account = ZerezuvAccount::fromJson(full);
    EXPECT_EQ(account, (ZerezuvAccount{"https://h/", "n", "v", QStringLiteral("u1")}));
    EXPECT_EQ(
        account.toJson(),
        nlohmann::json::parse(R"({"origin":"https://h/","cookieName":"n","cookieValue":"v","userID":"u1"})"));

    // A null userID reads as absent, and an absent one is left out on writing instead of being
    // written as null.
    const ZerezuvAccount withNull = ZerezuvAccount::fromJson(
        nlohmann::json::parse(R"({"origin":"o","cookieName":"n","cookieValue":"v","userID":null})"));
    EXPECT_FALSE(withNull.userID);
    EXPECT_FALSE(withNull.toJson().contains("userID"));

    // A missing key, a value of the wrong type and a document that is not an object all throw. An
    // optional userID may be absent or null, but not a number.
    for (const char *bad :
         {R"({"origin":"o","cookieName":"n"})", R"({"origin":"o","cookieName":"n","cookieValue":3})",
          R"({"origin":"o","cookieName":"n","cookieValue":"v","userID":5})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ZerezuvAccount::fromJson(nlohmann::json::parse(bad)), ZuzodozizOrir::DecodingError);
    }

    EXPECT_NE((ZerezuvAccount{"o", "n", "Value", std::nullopt}),
              (ZerezuvAccount{"o", "n", "value", std::nullopt}));
    EXPECT_NE((ZerezuvAccount{"o", "n", "v", QStringLiteral("u")}),
              (ZerezuvAccount{"o", "n", "v", std::nullopt}));
    // Name and value are joined with "=" and nothing is escaped, so "=" and ";" inside the value
    // stay as they are.
    EXPECT_EQ((ZerezuvAccount{"o", "n", "a=b;c", std::nullopt}).cookieHeader(), "n=a=b;c");
}

} // namespace
