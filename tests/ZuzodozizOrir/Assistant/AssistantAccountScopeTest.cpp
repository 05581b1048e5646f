// The account scope identifier: the worked example and the origin and user-id rules.
#include "ZuzodozizOrir/Assistant/AssistantAccountScope.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Checks how an origin and a user id become an account scope identifier, and which inputs are
// refused. Spellings of an origin count as the same account when their identifiers are equal, so
// most checks compare identifiers instead of looking at the normalised origin. failure() returns
// the kind of error thrown; when nothing is thrown it records a test failure, and its
// invalidOrigin result is then only a filler that must not be read as a refusal.
AssistantAccountScopeError::Kind failure(const QString &origin, const QString &user)
{
    try {
        AssistantAccountScope::identifier(origin, user);
    } catch (const AssistantAccountScopeError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "accepted " << origin.toStdString();
    return AssistantAccountScopeError::Kind::invalidOrigin;
}

TEST(AssistantAccountScope, WorkedExampleAndNormalisedOrigins)
{
    const QString expected =
        QStringLiteral("account-v1-fc567aaac4953e961d707102f24cc9e6e596fc18d21f40498420c0ffe8c19dd0");
    // A trailing slash, the case of scheme and host, and http's default port 80 all drop out
    // before hashing.
    for (const char *origin :
         {"http://localhost", "http://localhost/", "http://localhost:80", "HTTP://LOCALHOST:80/"}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(AssistantAccountScope::identifier(QString::fromLatin1(origin), QStringLiteral("user-1")),
                  expected);
    }
    EXPECT_NE(AssistantAccountScope::identifier(u"http://localhost:8787", QStringLiteral("user-1")),
              expected);
    EXPECT_EQ(AssistantAccountScope::identifier(u"https://127.0.0.1:443", QStringLiteral("u")),
              AssistantAccountScope::identifier(u"https://127.0.0.1", QStringLiteral("u")));
    // A port is dropped only when it is the default of its own scheme, so 80 stays significant
    // under https.
    EXPECT_NE(AssistantAccountScope::identifier(u"https://localhost:80", QStringLiteral("u")),
              AssistantAccountScope::identifier(u"https://localhost", QStringLiteral("u")));
    // The IPv6 loopback is hashed without its brackets on every device (Python and Node agree).
    EXPECT_EQ(AssistantAccountScope::identifier(u"http://[::1]:8080", QStringLiteral("u")),
              "account-v1-2139ac6b33631d8aa6d98ee97a61d0c045bd4fc88e7cc95b2a5d7f47b2364ad4");
    EXPECT_EQ(AssistantAccountScope::identifier(u"http://[::1]:8080/", QStringLiteral("u")),
              AssistantAccountScope::identifier(u"http://[::1]:8080", QStringLiteral("u")));
    // Plain http is accepted for loopback hosts, including other 127.x addresses and names ending
    // in ".localhost". The user id "a b" shows that an inner space is allowed.
    for (const char *origin :
         {"http://127.0.0.1:3000", "http://127.1.2.3", "http://app.localhost:5173", "https://example.com"}) {
        SCOPED_TRACE(origin);
        // The pattern is anchored because contains() alone would also accept a longer text with
        // the identifier inside it.
        EXPECT_TRUE(AssistantAccountScope::identifier(QString::fromLatin1(origin), QStringLiteral("a b"))
                        .contains(QRegularExpression(
                            QRegularExpression::anchoredPattern("account-v1-[a-f0-9]{64}"))));
    }
}

TEST(AssistantAccountScope, Refusals)
{
    using Kind = AssistantAccountScopeError::Kind;
    // Port 0 and 65536 sit just outside the accepted range, and an empty port, query or fragment
    // is refused as well as a filled one. "mylocalhost" fails because the name needs a dot before
    // "localhost".
    for (const char *origin :
         {"http://10.0.0.1", "http://192.168.1.2", "http://127.0.0.01", "http://127.0.0",
          "http://mylocalhost", "ftp://localhost", "https://localhost:/", "https://localhost:0",
          "https://localhost:65536", "https://localhost/api", "https://localhost/?", "https://localhost#",
          "https://u@localhost", "https://u:p@localhost", "https://", "mailto:x", "https://exa%6Dple.com",
          "http://[fe80::1%25lo]:8080", "https://%"}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(failure(QString::fromLatin1(origin), QStringLiteral("u")), Kind::invalidOrigin);
    }
    // Bad user ids are refused, not trimmed into good ones.
    const QStringList badUsers = {
        "", "   ", " u", "u\n", QStringLiteral("u") + QChar(0) + "v", QStringLiteral("u") + QChar(0x200B)};
    for (const QString &user : badUsers) {
        SCOPED_TRACE(user.toStdString());
        EXPECT_EQ(failure(QStringLiteral("https://example.com"), user), Kind::invalidUserID);
    }
    // Both arguments are bad here; the origin is the one reported, so it is checked first.
    EXPECT_EQ(failure(QStringLiteral("http://10.0.0.1"), QString()), Kind::invalidOrigin);
}

} // namespace
