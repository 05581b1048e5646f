/*
 * Checks link handling from its parts to the whole: tables of text go through the code and origin
 * rules, then full link URLs go through the parser that applies both, and last an inbox receives
 * such URLs and a signal spy counts its changes. An empty optional stands for refused input, so
 * one comparison covers both outcomes. The machine id test is the one that writes settings, and it
 * does so in a temporary folder.
 */
#include "TarselMacCore/Computer/ComputerLink.h"
#include "TarselMacCore/Computer/ComputerLinkInbox.h"

#include "Platform/Preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Link codes, service origins, link URLs, this computer's machine id and name, and the inbox.

namespace {

using namespace TarselMacCore;

TEST(ComputerLink, normalizesCodesOfTheAlphabetOnly)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"abcd-efgh", u"ABCD-EFGH"_qs},
        {"ABCDEFGH", u"ABCD-EFGH"_qs},
        {"a-b-c-d-e-f-g-h", u"ABCD-EFGH"_qs},
        {" abcd efgh\n", u"ABCD-EFGH"_qs},
        {"ab\tcd\u00a0efgh", u"ABCD-EFGH"_qs},
        {"2345-6789", u"2345-6789"_qs},
        {"ABCD-EFG", std::nullopt},
        {"ABCD-EFGHJ", std::nullopt},
        {"ABCD\u2013EFGH", std::nullopt}, // an en dash
        {"ABCD_EFGH", std::nullopt},
        {"ABCD-EFG0", std::nullopt},
        {"ABCD-EFG1", std::nullopt},
        {"ABCD-EFGI", std::nullopt},
        {"ABCD-EFGO", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(ComputerLink::normalize(QString::fromUtf8(code)), expected) << code;
}

TEST(ComputerLink, acceptsHttpsOriginsAndLoopbackHttpAsWritten)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {u"https://api.tarsel.example:8443/v1?x=1#f"_qs, u"https://api.tarsel.example:8443"_qs},
        {u"HTTPS://api.tarsel.example"_qs, u"https://api.tarsel.example"_qs},
        {u"http://localhost"_qs, u"http://localhost"_qs},
        {u"http://127.0.0.1:8799/"_qs, u"http://127.0.0.1:8799"_qs},
        {u"https://user:pw@tarsel.example/p"_qs, u"https://tarsel.example"_qs},
        {u"http://LOCALHOST:8799"_qs, std::nullopt},
        {u"http://tarsel.example"_qs, std::nullopt},
        {u"http://[::1]:8799"_qs, std::nullopt},
        {u"http://127.1"_qs, std::nullopt},
        {u"ftp://tarsel.example"_qs, std::nullopt},
        {u"https:///path"_qs, std::nullopt},
        {u""_qs, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        const auto origin = ComputerLink::origin(text);
        EXPECT_EQ(origin ? std::optional(origin->toString()) : std::nullopt, expected)
            << text.value_or(u"(none)"_qs).toStdString();
    }
}

TEST(ComputerLink, parsesLinkUrls)
{
    // Links with a missing or empty api are expected to yield this address.
    const QString fallback = ComputerLink::defaultAPI().toString();
    struct Case {
        const char *url;
        std::optional<std::pair<QString, QString>> expected;
    };
    // The first code counts, even when it is bad and a good one follows. A refused api rejects the
    // whole link instead of falling back to the default. Scheme and host match in any case, but
    // the query name "Code" does not match "code". In "wxyz%202345" the %20 is an encoded space,
    // followed by 2345.
    const Case cases[] = {
        {"tarsel://link?code=abcd-efgh&api=https://api.tarsel.example/x",
         {{u"ABCD-EFGH"_qs, u"https://api.tarsel.example"_qs}}},
        {"TARSEL://LINK?code=ABCDEFGH", {{u"ABCD-EFGH"_qs, fallback}}},
        {"tarsel://link?code=ABCDEFGH&api=", {{u"ABCD-EFGH"_qs, fallback}}},
        {"tarsel://link?code=ABCDEFGH&code=ZZZZ", {{u"ABCD-EFGH"_qs, fallback}}},
        {"tarsel://link?code=ZZ&code=ABCDEFGH", std::nullopt},
        {"tarsel://link?api=https://api.tarsel.example&code=wxyz%202345",
         {{u"WXYZ-2345"_qs, u"https://api.tarsel.example"_qs}}},
        {"tarsel://link?code=ABCDEFGH&api=http://tarsel.example", std::nullopt},
        {"tarsel://link?Code=ABCDEFGH", std::nullopt},
        {"tarsel://other?code=ABCDEFGH", std::nullopt},
        {"tarsel-native://link?code=ABCDEFGH", std::nullopt},
        {"tarsel://link", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto request = ComputerLink::parse(QUrl(QString::fromUtf8(c.url)));
        std::optional<std::pair<QString, QString>> got;
        if (request)
            got = std::pair{request->code, request->api.toString()};
        EXPECT_EQ(got, c.expected) << c.url;
    }
}

TEST(ComputerLink, keepsALongEnoughMachineIdAndNamesThisComputer)
{
    QTemporaryDir dir;
    Platform::Preferences defaults(dir.filePath(u"preferences.json"_qs));
    const QString key = QLatin1String(ComputerLink::machineIdKey);
    defaults.setString(key, u"12345678"_qs);
    EXPECT_EQ(ComputerLink::machineId(defaults), u"12345678"_qs);
    // Eight characters were enough above; seven are not, so a new id is made: "mac-" and 36 more
    // characters, all lower case. It must be stored at once, or the next call would make another
    // and the computer's identity would change.
    defaults.setString(key, u"1234567"_qs);
    const QString made = ComputerLink::machineId(defaults);
    EXPECT_EQ(made.size(), 40);
    EXPECT_TRUE(made.startsWith(u"mac-"_qs));
    EXPECT_EQ(made, made.toLower());
    EXPECT_EQ(defaults.stringValue(key), made);
    EXPECT_EQ(ComputerLink::machineId(defaults), made);

    EXPECT_EQ(ComputerLink::macName(QString(100, u'x')), QString(80, u'x'));
    EXPECT_EQ(ComputerLink::macName(u"   "_qs), u"My computer"_qs);
    EXPECT_EQ(ComputerLink::macName(std::nullopt), u"My computer"_qs);
    EXPECT_EQ(ComputerLink::macName(u" Desk \n"_qs), u"Desk"_qs);
    // The real name depends on the machine running the test, so only its presence can be checked.
    EXPECT_FALSE(ComputerLink::macName().isEmpty());
    EXPECT_EQ(ComputerLink::webAppURL().toString(), u"https://app.tarsel.example/bot"_qs);
}

TEST(ComputerLinkInbox, keepsTheLatestValidLinkAndIgnoresOthers)
{
    ComputerLinkInbox inbox;
    QSignalSpy changes(&inbox, &ComputerLinkInbox::pendingChanged);
    // The zeros are outside the code alphabet.
    EXPECT_FALSE(inbox.receive(QUrl(u"tarsel://link?code=0000-0000"_qs)));
    EXPECT_FALSE(inbox.pending());
    EXPECT_TRUE(inbox.receive(QUrl(u"tarsel://link?code=ABCD-EFGH"_qs)));
    EXPECT_TRUE(inbox.receive(QUrl(u"tarsel://link?code=WXYZ-2345"_qs)));
    EXPECT_EQ(inbox.pending()->code, u"WXYZ-2345"_qs);
    // The code is valid here but the api is not, and a refused link must leave the earlier one
    // pending.
    EXPECT_FALSE(inbox.receive(QUrl(u"tarsel://link?code=ABCD-EFGH&api=http://tarsel.example"_qs)));
    EXPECT_EQ(inbox.pending()->code, u"WXYZ-2345"_qs);
    inbox.clearPending();
    EXPECT_FALSE(inbox.pending());
    // Two accepted links and one clear make three signals; the two refused links add none.
    EXPECT_EQ(changes.count(), 3);
}

} // namespace
