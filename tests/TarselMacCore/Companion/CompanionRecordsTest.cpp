// The companion's status records read strictly, the pairing link a phone scans, the account server the
// companion follows and the credential line it reads at start.
#include "TarselMacCore/Companion/CompanionStatus.h"
#include "TarselMacCore/Companion/CompanionUpstream.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <QDebug>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

// 64 lower-case hex digits, used as both the TLS fingerprint and the host id, because a link is
// given only when the two are equal.
const std::string fingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// 43 characters, the one length a link accepts; the cases below cut it to 42 or extend it to 44.
const std::string proof = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJK_-0123";
const std::string challenge = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// A status that reads cleanly and yields a link, built anew on each call so that a test can spoil
// one value without affecting others. It has no tailscale address, so the link uses "lan", and it
// carries unknown keys at two levels to show that they are ignored.
nlohmann::json completeStatus()
{
    return nlohmann::json::parse(R"({
        "pid": 4242, "port": 8810, "dir": "/tmp/companion", "addresses": ["10.0.0.5", "10.0.0.6"],
        "lan": "192.168.1.20", "tlsFingerprint": ")" +
                                 fingerprint + R"(",
        "pairing": {"code": "ABCD-EF23", "token": "zuv_pair_token", "expiresAt": 1700000120000.5,
                    "access": "full", "hostId": ")" +
                                 fingerprint + R"(", "challengeId": ")" + challenge + R"(",
                    "hostProof": ")" +
                                 proof + R"("},
        "devices": [{"id": "d1", "name": "Phone", "createdAt": 1, "lastSeenAt": 2.5, "access": "approvals",
                     "requiresRePair": true, "unknown": "ignored"}],
        "extra": {"ignored": true}})");
}

// fromJson() throws on a wrongly typed status, so nullopt from here means that a readable status
// was refused a link.
std::optional<QUrl> linkOf(const nlohmann::json &status, std::optional<QString> name = QStringLiteral("Desk"))
{
    return CompanionStatus::fromJson(status).pairingLink(name);
}

QString item(const QUrl &link, const QString &key)
{
    return QUrlQuery(link).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

TEST(CompanionStatus, ReadsEveryFieldAndWritesItBack)
{
    const CompanionStatus status = CompanionStatus::fromJson(completeStatus());
    EXPECT_EQ(status.pid, 4242);
    EXPECT_EQ(status.port, 8810);
    EXPECT_EQ(status.addresses, (QList<QString>{"10.0.0.5", "10.0.0.6"}));
    EXPECT_EQ(status.tailscale, std::nullopt);
    ASSERT_TRUE(status.pairing);
    // The half millisecond shows that the time is held as a floating-point number and not cut to
    // an integer.
    EXPECT_EQ(status.pairing->expiresAt, 1700000120000.5);
    EXPECT_EQ(status.pairing->challengeId, QString::fromStdString(challenge));
    ASSERT_EQ(status.devices.size(), 1);
    // The flag that the JSON leaves out stays empty instead of turning into false, and the unknown
    // key leaves no trace.
    EXPECT_EQ(status.devices[0], (CompanionDevice{"d1", "Phone", 1, 2.5, "approvals", std::nullopt, true}));
    EXPECT_EQ(CompanionStatus::fromJson(status.toJson()), status);
    // Absent optional values are left out when writing, not written as null.
    EXPECT_FALSE(status.toJson().contains("tailscale"));
    EXPECT_FALSE(status.toJson()["devices"][0].contains("cloudDesktopAccess"));

    // The three keys a status cannot do without. Writing it back gives the same three, so no
    // defaults are added.
    const CompanionStatus minimal =
        CompanionStatus::fromJson(R"({"pid": 1, "port": 8810, "devices": []})"_json);
    EXPECT_EQ(minimal.pairing, std::nullopt);
    EXPECT_EQ(minimal.toJson(), R"({"pid": 1, "port": 8810, "devices": []})"_json);
    // An explicit null counts as an absent pairing, not as a value of the wrong type.
    EXPECT_EQ(
        CompanionStatus::fromJson(R"({"pid": 1, "port": 8810, "devices": [], "pairing": null})"_json).pairing,
        std::nullopt);
}

TEST(CompanionStatus, OneWrongValueAnywhereRefusesTheWholeStatus)
{
    // Each row changes one value of an otherwise good status. 4294967296 is 2^32: cut to 32 bits
    // it would become 0, so it has to be refused, as does 1.5, which a plain conversion would turn
    // into 1. A 1 in place of true is not converted either.
    const std::vector<std::pair<const char *, std::function<void(nlohmann::json &)>>> cases = {
        {"no devices", [](nlohmann::json &j) { j.erase("devices"); }},
        {"no pid", [](nlohmann::json &j) { j.erase("pid"); }},
        {"pid as text", [](nlohmann::json &j) { j["pid"] = "4242"; }},
        {"pid beyond 32 bits", [](nlohmann::json &j) { j["pid"] = 4294967296LL; }},
        {"pid with a fraction", [](nlohmann::json &j) { j["pid"] = 1.5; }},
        {"tailscale as a number", [](nlohmann::json &j) { j["tailscale"] = 100; }},
        {"an address that is not text",
         [](nlohmann::json &j) {
             // nlohmann::json makes an array of this list, since its elements are not key and
             // value pairs. The good first address shows that one wrong element is enough.
             j["addresses"] = {"10.0.0.5", 7};
         }},
        {"a fingerprint that is not text", [](nlohmann::json &j) { j["tlsFingerprint"] = true; }},
        {"a pairing without a token", [](nlohmann::json &j) { j["pairing"].erase("token"); }},
        {"a pairing expiry as text", [](nlohmann::json &j) { j["pairing"]["expiresAt"] = "soon"; }},
        {"a pairing access as a number", [](nlohmann::json &j) { j["pairing"]["access"] = 1; }},
        {"a device without lastSeenAt", [](nlohmann::json &j) { j["devices"][0].erase("lastSeenAt"); }},
        {"a device flag as a number", [](nlohmann::json &j) { j["devices"][0]["requiresRePair"] = 1; }},
        {"a device that is not an object", [](nlohmann::json &j) { j["devices"].push_back("d2"); }},
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        // A fresh copy per case, so that changes do not pile up and an earlier one cannot cause
        // the exception.
        nlohmann::json status = completeStatus();
        change(status);
        EXPECT_THROW(CompanionStatus::fromJson(status), ZuzodozizOrir::DecodingError);
    }
}

TEST(CompanionStatus, PairingLinkCarriesTheInvitationInOrder)
{
    // The name holds an apostrophe, a space and a plus, three characters that are treated
    // differently when a query is encoded.
    const std::optional<QUrl> link = linkOf(completeStatus(), QStringLiteral("Ada's desk+1"));
    ASSERT_TRUE(link);
    const QString text = link->toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.startsWith(QStringLiteral("tarsel://pair?address="))) << text.toStdString();
    // queryItems() keeps the order of the link, so the list below checks the sequence of the keys
    // as well as their presence.
    const QList<QPair<QString, QString>> items = QUrlQuery(*link).queryItems(QUrl::FullyDecoded);
    QStringList keys;
    for (const auto &pair : items)
        keys.append(pair.first);
    EXPECT_EQ(keys, (QStringList{"address", "fingerprint", "token", "code", "hostId", "challengeId",
                                 "hostProof", "access", "name"}));
    EXPECT_EQ(item(*link, "address"), "https://192.168.1.20:8810");
    EXPECT_EQ(item(*link, "hostId"), QString::fromStdString(fingerprint));
    EXPECT_EQ(item(*link, "code"), "ABCD-EF23");
    EXPECT_EQ(item(*link, "name"), "Ada's desk+1");
    // A "+" would read as a space on the phone: it is sent as "%2B".
    EXPECT_TRUE(text.endsWith(QStringLiteral("&name=Ada's%20desk%2B1"))) << text.toStdString();
    // The status has an expiry, but the link does not carry it.
    EXPECT_FALSE(text.contains(u"expiresAt"));

    // An empty computer name adds no item: the link ends with the access.
    const QString unnamed = linkOf(completeStatus(), QString())->toString(QUrl::FullyEncoded);
    EXPECT_TRUE(unnamed.endsWith(QStringLiteral("&access=full"))) << unnamed.toStdString();
    // No name at all gives the same ending as an empty one.
    EXPECT_TRUE(linkOf(completeStatus(), std::nullopt)->toString().endsWith(QStringLiteral("&access=full")));
}

TEST(CompanionStatus, PairingLinkHostIsTheFirstPresentAddress)
{
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &)> change;
        std::optional<QString> address;
    };
    const std::vector<Case> cases = {
        {"lan", [](nlohmann::json &) {}, "https://192.168.1.20:8810"},
        {"tailscale first", [](nlohmann::json &j) { j["tailscale"] = "100.64.1.2"; },
         "https://100.64.1.2:8810"},
        {"an empty tailscale wins and gives nothing", [](nlohmann::json &j) { j["tailscale"] = ""; },
         std::nullopt},
        {"only addresses", [](nlohmann::json &j) { j.erase("lan"); }, "https://10.0.0.5:8810"},
        {"no address at all",
         [](nlohmann::json &j) {
             j.erase("lan");
             j.erase("addresses");
         },
         std::nullopt},
        {"an empty address list",
         [](nlohmann::json &j) {
             // "lan" has to go as well, or it would be chosen before the list is looked at.
             j.erase("lan");
             j["addresses"] = nlohmann::json::array();
         },
         std::nullopt},
        {"IPv6 is bracketed", [](nlohmann::json &j) { j["lan"] = "fe80::1"; }, "https://[fe80::1]:8810"},
        {"bracketed once", [](nlohmann::json &j) { j["lan"] = "[fe80::1]"; }, "https://[fe80::1]:8810"},
        {"another port", [](nlohmann::json &j) { j["port"] = 9443; }, "https://192.168.1.20:9443"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json status = completeStatus();
        c.change(status);
        const std::optional<QUrl> link = linkOf(status);
        // Must be an ASSERT: past this line a present link implies a present expected address,
        // which the comparison below dereferences.
        ASSERT_EQ(link.has_value(), c.address.has_value());
        if (link) {
            EXPECT_EQ(item(*link, "address"), *c.address);
        }
    }
}

TEST(CompanionStatus, AnIncompleteOrForeignInvitationGivesNoLink)
{
    // These statuses all still read without an exception; what is tested is the stricter rule for
    // a link. Lengths and alphabets are varied one at a time: the proofs with "+" and "/" keep 43
    // characters, so only the sign can be the reason for the refusal.
    const std::vector<std::pair<const char *, std::function<void(nlohmann::json &)>>> cases = {
        {"no pairing", [](nlohmann::json &j) { j.erase("pairing"); }},
        {"no fingerprint", [](nlohmann::json &j) { j.erase("tlsFingerprint"); }},
        {"upper-case fingerprint",
         [](nlohmann::json &j) {
             j["tlsFingerprint"] = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
             // The host id is changed along with the fingerprint, here and in the two length
             // cases, so that the two still match and the refusal comes from the format alone.
             j["pairing"]["hostId"] = j["tlsFingerprint"];
         }},
        {"63 digits",
         [](nlohmann::json &j) {
             j["tlsFingerprint"] = fingerprint.substr(1);
             j["pairing"]["hostId"] = j["tlsFingerprint"];
         }},
        {"65 digits",
         [](nlohmann::json &j) {
             j["tlsFingerprint"] = fingerprint + "0";
             j["pairing"]["hostId"] = j["tlsFingerprint"];
         }},
        {"another host id", [](nlohmann::json &j) { j["pairing"]["hostId"] = "1" + fingerprint.substr(1); }},
        {"no host id", [](nlohmann::json &j) { j["pairing"].erase("hostId"); }},
        {"a challenge that is no UUID", [](nlohmann::json &j) { j["pairing"]["challengeId"] = "challenge"; }},
        {"a braced challenge",
         [](nlohmann::json &j) { j["pairing"]["challengeId"] = "{" + challenge + "}"; }},
        {"a proof of 42", [](nlohmann::json &j) { j["pairing"]["hostProof"] = proof.substr(1); }},
        {"a proof of 44", [](nlohmann::json &j) { j["pairing"]["hostProof"] = proof + "A"; }},
        {"a proof with +", [](nlohmann::json &j) { j["pairing"]["hostProof"] = "+" + proof.substr(1); }},
        {"a proof with /", [](nlohmann::json &j) { j["pairing"]["hostProof"] = "/" + proof.substr(1); }},
        {"another access", [](nlohmann::json &j) { j["pairing"]["access"] = "Full"; }},
        {"no access", [](nlohmann::json &j) { j["pairing"].erase("access"); }},
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        nlohmann::json status = completeStatus();
        change(status);
        EXPECT_EQ(linkOf(status), std::nullopt);
    }
}

TEST(CompanionUpstream, FollowsOnlyAHostedHttpsAccountWithASession)
{
    // Builds an account with a fixed cookie name; the second argument is the cookie value, which
    // one row leaves empty to stand for an account without a session.
    const auto account = [](QString origin, QString value = QStringLiteral("v")) {
        return std::optional<ZerezuvAccount>(ZerezuvAccount{
            std::move(origin), QStringLiteral("__Secure-better-auth.session_token"), std::move(value), {}});
    };
    struct Case {
        std::optional<ZerezuvAccount> account;
        std::optional<QString> origin;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {account("https://tarsel.example"), "https://tarsel.example"},
        {account("https://Tarsel.example:8443/"), "https://tarsel.example:8443"},
        {account("https://[2001:db8::1]:9443"), "https://[2001:db8::1]:9443"},
        {account("http://127.0.0.1:8799"), std::nullopt},
        {account("http://tarsel.example"), std::nullopt},
        {account("https://localhost:8443"), std::nullopt},
        {account("https://team.localhost"), std::nullopt},
        {account("https://[::1]:8443"), std::nullopt},
        {account("https://127.0.0.1"), std::nullopt},
        {account("https://tarsel.example/path"), std::nullopt},
        {account("not an origin"), std::nullopt},
        {account("https://tarsel.example", QString()), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account ? c.account->origin.toStdString() : "no account");
        const std::optional<CompanionUpstream> upstream = CompanionUpstream::following(c.account);
        ASSERT_EQ(upstream.has_value(), c.origin.has_value());
        if (upstream) {
            EXPECT_EQ(upstream->origin, *c.origin);
            // The cookie name and value are handed on as they are; only the origin is rewritten.
            EXPECT_EQ(upstream->cookieName, c.account->cookieName);
            EXPECT_EQ(upstream->cookieValue, c.account->cookieValue);
        }
    }
    // The helper above always sets a name, so the case without one is built by hand.
    std::optional<ZerezuvAccount> noName = account("https://tarsel.example");
    noName->cookieName.clear();
    EXPECT_EQ(CompanionUpstream::following(noName), std::nullopt);
}

TEST(CompanionUpstream, LoopbackHosts)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"localhost", true},    {"a.localhost", true},     {"::1", true},
        {"[::1]", true},        {"127.0.0.1", true},       {"127.1.2.3", true},
        {"127.0.1", false},     {"127.0.0.1.5", false},    {"127..0.1", false},
        {"localhost.", false},  {"tarsel.example", false}, {"10.0.0.1", false},
        {"mylocalhost", false},
    };
    for (const auto &[host, loopback] : cases)
        EXPECT_EQ(CompanionUpstream::isLoopback(host), loopback) << host.toStdString();
}

TEST(CompanionUpstream, TextNamesTheOriginOnlyAndTheCredentialLineHoldsTheCookie)
{
    // The quote inside the value forces escaping in the credential line, and the "=" shows that a
    // cookie value may hold one.
    const CompanionUpstream upstream{"https://tarsel.example", "__Secure-better-auth.session_token",
                                     "se\"cret=1"};
    EXPECT_EQ(upstream.description(), "CompanionUpstream(https://tarsel.example)");
    QString logged;
    // The temporary QDebug is gone at the end of this statement, so its text is complete in the
    // string below. QDebug can leave a space at the end, hence trimmed().
    QDebug(&logged) << upstream;
    EXPECT_EQ(logged.trimmed(), "CompanionUpstream(https://tarsel.example)");
    // Looks for the part after the quote: a logged value might show the quote escaped, but "cret"
    // would still appear unbroken.
    EXPECT_FALSE(logged.contains(u"cret"));

    // Without an upstream there is no line at all, not an empty one.
    EXPECT_EQ(companionUpstreamCredentialLine(std::nullopt), std::nullopt);
    const std::optional<QByteArray> line = companionUpstreamCredentialLine(upstream);
    ASSERT_TRUE(line);
    EXPECT_EQ(
        *line,
        QByteArray(R"({"cookieName":"__Secure-better-auth.session_token","cookieValue":"se\"cret=1"})") +
            '\n');
    // One line break, and it is the last byte, so a program that reads up to the line break gets
    // the whole object.
    EXPECT_EQ(line->count('\n'), 1);
    // The credential line and the description split the record: the cookie is in the one, the
    // origin in the other.
    EXPECT_FALSE(line->contains("tarsel.example"));
}
