// The saved computer connection: host, port and fingerprint rules, the typed-address parser, the URL form
// and the saved record (the legacy unpinned one included).
#include "ZuzodozizOrir/CompanionLink/Connection.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;

namespace {

// 16 digits repeated four times give the 64 lower-case hex digits that a fingerprint needs.
const QString pin = QStringLiteral("0123456789abcdef").repeated(4);

std::string str(const QString &text)
{
    return text.toStdString();
}

} // namespace

TEST(Connection, HostRule)
{
    // Three labels of 63, three dots and a last label of 61 add up to 253, the longest host
    // accepted. Adding one "c" makes the last label 62, which is still allowed, so that row can
    // fail only on the total length.
    const QString label63(63, u'a');
    const QString host253 = label63 + u'.' + label63 + u'.' + label63 + u'.' + QString(61, u'b'); // 253 bytes
    ASSERT_EQ(host253.size(), 253);
    // A dotted name made of numbers has to be a complete IPv4 address: "1.2.3", a leading zero,
    // 256 and a trailing dot are refused, although "mac.local." may end in a dot. IPv6 is accepted
    // with or without brackets and may carry one non-empty zone after "%"; brackets around IPv4
    // are refused.
    const struct {
        QString host;
        bool valid;
    } cases[] = {
        {"192.168.1.20", true},     {"mac.local", true},       {"mac.local.", true},
        {"1.2.3.4", true},          {"0.0.0.0", true},         {"1.2.3", false},
        {"01.2.3.4", false},        {"256.0.0.1", false},      {"0x7f.0.0.1", false},
        {"1.2.3.4.", false},        {host253, true},           {host253 + u'c', false},
        {QString(64, u'a'), false}, {label63, true},           {"-mac.local", false},
        {"mac-.local", false},      {"mac..local", false},     {"", false},
        {"mac local", false},       {"mac/x", false},          {"mac?x", false},
        {"mac#x", false},           {"user@mac", false},       {"mac\\x", false},
        {"mac%25x", false},         {"m\u00e4c.local", false}, {"mac\u200e.local", false},
        {"[fe80::1]", true},        {"fe80::1", true},         {"[fe80::1%en0]", true},
        {"fe80::1%en0", true},      {"fe80::1%", false},       {"fe80::1%en0%x", false},
        {"fe80::1%en 0", false},    {"[1.2.3.4]", false},      {"fe80:::1::2", false},
        {"::ffff:1.2.3.4", true},   {"fe80::1%e/n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(str(c.host));
        EXPECT_EQ(Connection::validHost(c.host), c.valid);
    }
}

TEST(Connection, UrlHostPortAndFingerprint)
{
    // An IPv6 host gets brackets once, with its zone kept inside them, while a name loses its
    // zone. Applying the function to its own result changes nothing, so a host that is already in
    // URL form can be passed in again.
    EXPECT_EQ(Connection::urlHost("fe80::1"), "[fe80::1]");
    EXPECT_EQ(Connection::urlHost("[fe80::1]"), "[fe80::1]");
    EXPECT_EQ(Connection::urlHost("fe80::1%en0"), "[fe80::1%en0]");
    EXPECT_EQ(Connection::urlHost("mac.local%en0"), "mac.local");
    EXPECT_EQ(Connection::urlHost(Connection::urlHost("fe80::1%en0")), "[fe80::1%en0]");

    // The text must be plain digits with a value from 1 to 65535. Signs are refused even where the
    // number would fit, and a value too large for an int fails and does not wrap around.
    for (const char *port : {"0", "65536", "+80", "", "-1", "8a", "99999999999"})
        EXPECT_FALSE(Connection::parsePort(port)) << port;
    EXPECT_EQ(Connection::parsePort("1"), 1);
    EXPECT_EQ(Connection::parsePort("65535"), 65535);
    // A leading zero is allowed and read as decimal.
    EXPECT_EQ(Connection::parsePort("08810"), 8810);

    EXPECT_TRUE(Connection::validTLSFingerprint(pin));
    EXPECT_FALSE(Connection::validTLSFingerprint(std::nullopt));
    EXPECT_FALSE(Connection::validTLSFingerprint(pin.toUpper()));
    EXPECT_FALSE(Connection::validTLSFingerprint(pin.left(63)));
}

TEST(Connection, TypedAddresses)
{
    // Refused rows leave the fields after accepted at their defaults; the loop moves on before it
    // reads them.
    struct Case {
        QString text;
        int defaultPort;
        std::optional<QString> pin;
        bool accepted;
        QString name;
        QString host;
        int port;
        ConnectionScheme scheme;
    };
    const auto https = ConnectionScheme::https;
    const auto http = ConnectionScheme::http;
    const Case cases[] = {
        {"192.168.1.20", 8810, {}, true, "192.168.1.20", "192.168.1.20", 8810, http},
        {"HTTPS://Mac.local/", 8810, pin, true, "Mac.local", "Mac.local", 443, https},
        {"http://mac.local", 8810, {}, true, "mac.local", "mac.local", 80, http},
        {"mac.local", 8810, pin, false},
        {"https://[fe80::1%25en0]:8810", 8810, pin, true, "fe80::1%en0", "[fe80::1%en0]", 8810, https},
        {"https://fe80::1", 8810, pin, false},
        {"fe80::1", 8810, {}, true, "fe80::1", "[fe80::1]", 8810, http},
        {"  https://mac.local:9000  ", 8810, pin, true, "mac.local", "mac.local", 9000, https},
        {"mac.local\n", 8810, {}, false},
        {"mac.local\t", 8810, {}, false},
        {"https://mac.local:0", 8810, pin, false},
        {"https://mac.local:65536", 8810, pin, false},
        {"https://mac.local:+80", 8810, pin, false},
        {"https://mac.local:", 8810, pin, false},
        {"https://user@mac.local", 8810, pin, false},
        {"https://mac.local/path", 8810, pin, false},
        {"https://mac.local?x", 8810, pin, false},
        {"https://mac\\local", 8810, pin, false},
        {"ftp://mac.local", 8810, {}, false},
        {"https://[fe80::1", 8810, pin, false},
        {"https://[fe80::1]x", 8810, pin, false},
        {"https://[1.2.3.4]", 8810, pin, false},
        {"https://mac.local", 8810, pin.toUpper(), false},
        {"", 8810, {}, false},
        {"   ", 8810, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.text));
        const std::optional<Connection> parsed = Connection::parse(c.text, c.defaultPort, c.pin);
        // This has to stop the test on a mismatch, because the lines below read the parsed value
        // without another check.
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->scheme, c.scheme);
        EXPECT_EQ(parsed->tlsFingerprint, c.pin);
        // The id is new for each parsed connection, so only its form can be tested: a UUID in
        // upper case.
        EXPECT_FALSE(QUuid::fromString(parsed->id).isNull());
        EXPECT_EQ(parsed->id, parsed->id.toUpper());
    }
}

TEST(Connection, PinnedStateAndBaseUrl)
{
    const Connection pinned =
        Connection::make("id", "Mac", "192.168.1.20", 8810, ConnectionScheme::https, pin);
    EXPECT_TRUE(pinned.hasPinnedTLS());
    EXPECT_EQ(pinned.displayAddress(), "https://192.168.1.20:8810");

    // make() keeps a malformed pin and does not fail; hasPinnedTLS() is what reports it as
    // unusable.
    const Connection upper =
        Connection::make("id", "Mac", "mac.local", 8810, ConnectionScheme::https, pin.toUpper());
    EXPECT_FALSE(upper.hasPinnedTLS());

    const Connection legacy = Connection::make("id", "Mac", "mac.local", 80, ConnectionScheme::http);
    EXPECT_TRUE(legacy.isLegacyUnpinnedHTTP());
    EXPECT_FALSE(legacy.hasPinnedTLS());

    // make() stores the host in its URL form, so an IPv6 address typed without brackets is saved
    // with them.
    const Connection ipv6 = Connection::make("id", "Mac", "fe80::1", 8810, ConnectionScheme::https, pin);
    EXPECT_EQ(ipv6.host, "[fe80::1]");
    EXPECT_EQ(ipv6.displayAddress(), "https://[fe80::1]:8810");

    // The fields are public and can be changed after make(), so the address is checked again on
    // use. A bad port gives a fixed text for display, and a bad host gives an empty base URL.
    Connection broken = pinned;
    broken.port = 0;
    EXPECT_EQ(broken.displayAddress(), "Invalid companion address");
    broken = pinned;
    broken.host = "bad host";
    EXPECT_FALSE(broken.baseURL());
}

TEST(Connection, SavedRecord)
{
    const Connection pinned =
        Connection::make("C1", "Mac", "192.168.1.20", 8810, ConnectionScheme::https, pin);
    const nlohmann::json written = pinned.toJson();
    // The text can be compared exactly because nlohmann::json keeps object keys in alphabetical
    // order and dump() adds no spaces.
    EXPECT_EQ(written.dump(), R"({"host":"192.168.1.20","id":"C1","name":"Mac","port":8810,"scheme":"https",)"
                              R"("tlsFingerprint":")" +
                                  pin.toStdString() + R"("})");
    EXPECT_EQ(Connection::fromJson(written), pinned);

    // The legacy record: no scheme and no pin.
    const Connection legacy = Connection::fromJson(
        nlohmann::json::parse(R"({"id":"L","name":"Old","host":"mac.local","port":80})"));
    EXPECT_TRUE(legacy.isLegacyUnpinnedHTTP());
    EXPECT_FALSE(legacy.toJson().contains("tlsFingerprint"));

    // PIN and UPPER are placeholders that the loop replaces with the real pin and its upper-case
    // form. Without that, those two rows would be refused for a malformed value and not for the
    // rule they are meant to show.
    const char *refused[] = {
        // A pin without a scheme means http: refused.
        R"({"id":"L","name":"Old","host":"mac.local","port":80,"tlsFingerprint":"PIN"})",
        R"({"id":"","name":"Old","host":"mac.local","port":80})",
        R"({"id":"L","name":"Old","host":"mac local","port":80})",
        R"({"id":"L","name":"Old","host":"mac.local","port":0})",
        R"({"id":"L","name":"Old","host":"mac.local","port":443,"scheme":"https","tlsFingerprint":"UPPER"})",
    };
    // Loading is stricter than make(): an upper-case pin is refused here, while make() accepts it
    // and leaves the connection unpinned.
    for (const char *text : refused) {
        std::string json = text;
        const auto at = json.find("PIN");
        if (at != std::string::npos)
            json.replace(at, 3, pin.toStdString());
        const auto upper = json.find("UPPER");
        if (upper != std::string::npos)
            json.replace(upper, 5, pin.toUpper().toStdString());
        SCOPED_TRACE(json);
        try {
            Connection::fromJson(nlohmann::json::parse(json));
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.description(), "Invalid saved companion address");
        }
    }
    // A missing port and an unknown scheme also end in a DecodingError, but their description is
    // left open here, unlike that of the records above.
    EXPECT_THROW(Connection::fromJson(nlohmann::json::parse(R"({"id":"L","name":"Old","host":"mac.local"})")),
                 DecodingError);
    EXPECT_THROW(Connection::fromJson(nlohmann::json::parse(
                     R"({"id":"L","name":"Old","host":"mac.local","port":80,"scheme":"ftp"})")),
                 DecodingError);
}
