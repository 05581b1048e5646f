// Ids that enter a request path.
#include "TransportTestSupport.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/TransportCore.h"

using namespace TarselMacCore;

namespace {

// Separators and dot segments are refused in both id families; the composer family also limits the
// characters and the length.
TEST(ApiPath, RefusesIdsThatCouldRetargetTheRequest)
{
    EXPECT_EQ(ApiPath(u"/api/bots").id(u"bot_1-A").then(u"memory").text(), "/api/bots/bot_1-A/memory");
    // The path keeps the id as typed, with its space and percent sign; encoding is left to the
    // building of the request.
    EXPECT_EQ(ApiPath(u"/api/things").id(u"a b%", ApiPath::IdFamily::segment).text(), "/api/things/a b%");

    const QStringList refusedEverywhere = {"", ".", "..", "a/b", "/", "a?b", "a#b", "?", "#"};
    for (const QString &id : refusedEverywhere) {
        SCOPED_TRACE(id.toStdString());
        for (const auto family : {ApiPath::IdFamily::composer, ApiPath::IdFamily::segment}) {
            // A new path for each attempt, so that the text checked afterwards shows the effect of
            // this id alone.
            ApiPath path(u"/api/bots");
            EXPECT_THROW(path.id(id, family), TarselTransportError);
            // A refused id leaves the path as it was, with no stray slash added.
            EXPECT_EQ(path.text(), "/api/bots");
        }
    }
    // Only the composer family is checked here. 129 characters is one more than the longest id it
    // takes.
    const QStringList refusedByComposerRule = {"a.b", "a b", "é", QString(129, 'a'), "a%2Fb", "a\\b"};
    for (const QString &id : refusedByComposerRule) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(ApiPath::acceptable(id, ApiPath::IdFamily::composer));
    }
    EXPECT_TRUE(ApiPath::acceptable(QString(128, 'a'), ApiPath::IdFamily::composer));
    try {
        ApiPath(u"/api/bots").id(u"..");
    } catch (const TarselTransportError &error) {
        // EXPECT_THROW looks at the type alone; this compares the error's value too.
        EXPECT_EQ(error, TarselTransportError::unreadable());
    }
}

TEST(ApiPath, EncodedSegmentsReachTheWireAsEncoded)
{
    // Each UTF-8 byte outside the unreserved characters is escaped, so "é" becomes %C3%A9, while
    // "~.-_" stay as they are.
    const ApiPath encoded = ApiPath(u"/api/files").then(u"bots").encodedId(u"a:b é%~.-_").then(u"resolve");
    EXPECT_TRUE(encoded.isEncoded());
    EXPECT_EQ(encoded.text(), "/api/files/bots/a%3Ab%20%C3%A9%25~.-_/resolve");
    // The last one is half of a surrogate pair, which has no UTF-8 form to encode.
    for (const QString &id :
         {QString("."), QString(".."), QString("a/b"), QString(), QString(QChar(0xD800))}) {
        ApiPath path(u"/api/files");
        EXPECT_THROW(path.encodedId(id), TarselTransportError) << id.toStdString();
        EXPECT_EQ(path.text(), "/api/files");
    }

    // The requests are only built and their URLs read, so no server has to listen at this address.
    const TransportCore core(
        {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("c"), QStringLiteral("v"), std::nullopt});
    // An encoded path is sent as it stands; plain text is encoded once, so "%3A" becomes "%253A".
    EXPECT_EQ(core.request("GET", encoded).request.url().toEncoded(QUrl::FullyEncoded),
              "http://127.0.0.1:9/api/files/bots/a%3Ab%20%C3%A9%25~.-_/resolve");
    // In plain text the colon stays a colon, unlike the %3A that encodedId() makes of it.
    EXPECT_EQ(core.request("GET", ApiPath(u"/api/x").id(u"a:b%3A", ApiPath::IdFamily::segment))
                  .request.url()
                  .toEncoded(QUrl::FullyEncoded),
              "http://127.0.0.1:9/api/x/a:b%253A");
}

} // namespace
