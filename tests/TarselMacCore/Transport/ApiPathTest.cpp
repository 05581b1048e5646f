// Ids that enter a request path.
#include "TransportTestSupport.h"

#include "TarselMacCore/Transport/ApiPath.h"

using namespace TarselMacCore;

namespace {

TEST(ApiPath, RefusesIdsThatCouldRetargetTheRequest)
{
    EXPECT_EQ(ApiPath(u"/api/bots").id(u"bot_1-A").then(u"memory").text(), "/api/bots/bot_1-A/memory");
    EXPECT_EQ(ApiPath(u"/api/things").id(u"a b%", ApiPath::IdFamily::segment).text(), "/api/things/a b%");

    const QStringList refusedEverywhere = {"", ".", "..", "a/b", "/", "a?b", "a#b", "?", "#"};
    for (const QString &id : refusedEverywhere) {
        SCOPED_TRACE(id.toStdString());
        for (const auto family : {ApiPath::IdFamily::composer, ApiPath::IdFamily::segment}) {
            ApiPath path(u"/api/bots");
            EXPECT_THROW(path.id(id, family), TarselTransportError);
            EXPECT_EQ(path.text(), "/api/bots");
        }
    }
    const QStringList refusedByComposerRule = {"a.b", "a b", "é", QString(129, 'a'), "a%2Fb", "a\\b"};
    for (const QString &id : refusedByComposerRule) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(ApiPath::acceptable(id, ApiPath::IdFamily::composer));
    }
    EXPECT_TRUE(ApiPath::acceptable(QString(128, 'a'), ApiPath::IdFamily::composer));
    try {
        ApiPath(u"/api/bots").id(u"..");
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error, TarselTransportError::unreadable());
    }
}

} // namespace
