// The account's devices: the strict list, the display rules, the removal outcomes, the exact requests,
// and the fence that drops stale answers of the Zinda device list.
#include "TarselMacCore/Accounts/AccountDevicesClient.h"
#include "TarselMacCore/Accounts/ZindaDeviceRequestFence.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include <limits>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Each test gets a new server, so queued replies and recorded requests do not carry over from one
// test to the next.
class AccountDevicesTest : public ::testing::Test {
protected:
    // A fatal check here keeps the test body from running without a listening server, where each
    // request would fail for the wrong reason.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    AccountDevicesClient transport() const { return AccountDevicesClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

// Name and platform are the same for each device made here, so the rules under test can tell
// devices apart only by id, time, identity and install id.
AccountDevice device(QString id, double lastSeenAt, std::optional<QString> installId = std::nullopt,
                     QString identity = QStringLiteral("install"))
{
    return {std::move(id), QStringLiteral("Name"), QStringLiteral("macos"),
            lastSeenAt,    std::move(identity),    std::move(installId)};
}

QList<QString> ids(const QList<AccountDevice> &devices)
{
    QList<QString> result;
    for (const AccountDevice &d : devices)
        result.append(d.id);
    return result;
}

// The closing brace is left out on purpose, so that a test can add more fields or close the record
// itself.
const QByteArray record =
    R"({"id":"d1","name":"Laptop","platform":"linux","lastSeenAt":1.5,"identity":"install")";

TEST_F(AccountDevicesTest, ListIsReadStrictlyAndKeepsServerOrder)
{
    // The first record has an unknown field "x", which must be ignored. The install id is null in
    // the second and absent in the third, and both must read as no install id.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"devices":[)" + record + R"(,"installId":"AB","x":[]},)" +
            R"({"id":"s2","name":"Browser","platform":"web","lastSeenAt":9,"identity":"session","installId":null},)" +
            R"({"id":"s3","name":"Phone","platform":"ios","lastSeenAt":0,"identity":"session"}]})"));
    const QList<AccountDevice> devices = runTask(transport().accountDevices());
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/devices");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_EQ(ids(devices), (QList<QString>{"d1", "s2", "s3"}));
    // The fractional time 1.5 and the capitals of "AB" must arrive unchanged; reading the list
    // does no rounding or case folding.
    EXPECT_EQ(devices[0], (AccountDevice{"d1", "Laptop", "linux", 1.5, "install", QStringLiteral("AB")}));
    EXPECT_FALSE(devices[1].installId);
    EXPECT_FALSE(devices[2].installId);

    // One bad record fails the whole reply.
    const QList<QByteArray> badRecords = {
        R"({"id":"d","name":"n","platform":"p","identity":"install"})",                   // no lastSeenAt
        R"({"id":"d","name":"n","platform":"p","lastSeenAt":"1","identity":"install"})",  // text time
        R"({"id":"d","name":"n","platform":"p","lastSeenAt":null,"identity":"install"})", // null time
        R"({"id":1,"name":"n","platform":"p","lastSeenAt":1,"identity":"install"})",      // number id
        R"({"id":"d","platform":"p","lastSeenAt":1,"identity":"install"})",               // no name
        R"({"id":"d","name":"n","platform":"p","lastSeenAt":1})",                         // no identity
        R"({"id":"d","name":"n","platform":"p","lastSeenAt":1,"identity":"i","installId":5})", // number
                                                                                               // install id
        R"("d")",
    };
    for (const QByteArray &bad : badRecords) {
        SCOPED_TRACE(bad.toStdString());
        // A good record comes before the bad one. A reader that skipped bad records would return
        // one device here and fail the test.
        server.enqueue(ScriptedReply::json(200, R"({"devices":[)" + record + "}," + bad + "]}"));
        EXPECT_EQ(transportError(transport().accountDevices()), TarselTransportError::unreadable());
    }
    // The list must be an array under "devices" in an object. A missing key is an error and not an
    // empty list.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray("[]"), QByteArray(R"({"devices":{}})")}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().accountDevices()), TarselTransportError::unreadable());
    }
    // The server's own error text is kept together with the status code.
    server.enqueue(ScriptedReply::json(500, R"({"error":"Database is down"})"));
    EXPECT_EQ(transportError(transport().accountDevices()),
              TarselTransportError::server(500, QStringLiteral("Database is down")));
    // The redirect is reported and not followed: no reply is queued for the new address.
    server.enqueue(ScriptedReply::redirect(302, "/elsewhere"));
    EXPECT_EQ(transportError(transport().accountDevices()), TarselTransportError::redirectRefused());
}

TEST(AccountDeviceRules, ThisInstallAndRemoval)
{
    // This id is in capitals and the one below in lower case, so a match proves that case is
    // ignored.
    const std::optional<QString> here = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const AccountDevice mine = device("a", 1, QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const AccountDevice other = device("b", 1, QStringLiteral("00000000-8b86-d011-b42d-00c04fc964ff"));
    const AccountDevice noInstallId = device("c", 1);
    // A missing install id never equals this computer's id, so such a device can still be removed.
    const AccountDevice capitalised = device("d", 1, std::nullopt, QStringLiteral("Install"));
    // Carries this computer's install id but is known by a session. It tests that recognising the
    // install and allowing removal are separate answers.
    const AccountDevice session = device("e", 1, here, QStringLiteral("session"));

    struct Case {
        const char *name;
        AccountDevice device;
        std::optional<QString> installID;
        bool thisInstall;
        bool removable;
    };
    // Removal needs the exact identity "install" and a device that is not this computer. The
    // capitalised identity fails the first condition and "mine" the second. When no id is known
    // here, "mine" cannot be recognised and so becomes removable.
    const Case cases[] = {
        {"this computer, either case", mine, here, true, false},
        {"another install", other, here, false, true},
        {"install without install id", noInstallId, here, false, true},
        {"no install id known here", mine, std::nullopt, false, true},
        {"identity spelled with a capital", capitalised, here, false, false},
        {"known only by its sessions", session, here, true, false},
        {"sessions, no id here", session, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountDeviceRules::isThisInstall(c.device, c.installID), c.thisInstall);
        EXPECT_EQ(AccountDeviceRules::canRemove(c.device, c.installID), c.removable);
    }
}

// The order is this install, then last seen, then id. The last check needs care with QString: in
// UTF-16 the emoji begins with 0xD83D, which is below 0xFF21, so comparing by unit would put it
// first. By code point it is 0x1F600 and comes last.
TEST(AccountDeviceRules, DisplayOrder)
{
    const QString here = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    AccountDevice firstTie = device("same", 5);
    firstTie.name = QStringLiteral("first");
    AccountDevice secondTie = device("same", 5);
    secondTie.name = QStringLiteral("second");
    // "second" stands before "first" in the list, so the expected result cannot come from sorting
    // by name. Only keeping the given order explains it.
    const QList<AccountDevice> server = {
        device("c", 10), secondTie,       device("b", 20), device("mine", 1, here.toLower()),
        firstTie,        device("a", 20),
    };

    // This computer first although seen long ago, then the most recent, then by id; ties keep their order.
    const QList<AccountDevice> withHere = AccountDeviceRules::sorted(server, here);
    // "mine" leads with a time of 1. "a" and "b" share 20 and are ordered by id, though "b" was
    // given first. Then come "c" with 10 and the two ties with 5.
    EXPECT_EQ(ids(withHere), (QList<QString>{"mine", "a", "b", "c", "same", "same"}));
    EXPECT_EQ(withHere[4].name, QStringLiteral("second"));
    EXPECT_EQ(withHere[5].name, QStringLiteral("first"));
    // Without an install id only the time and the id count.
    EXPECT_EQ(ids(AccountDeviceRules::sorted(server, std::nullopt)),
              (QList<QString>{"a", "b", "c", "same", "same", "mine"}));
    // Ids compare by code point: an astral character sorts after one just below the surrogates.
    EXPECT_EQ(
        ids(AccountDeviceRules::sorted(
            {device(QStringLiteral("\U0001F600"), 1), device(QStringLiteral("\uFF21"), 1)}, std::nullopt)),
        (QList<QString>{QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")}));
}

TEST(AccountDeviceRules, LastSeen)
{
    // The value is in milliseconds: 86400000 is exactly one day after the start of 1970.
    EXPECT_EQ(AccountDeviceRules::lastSeen(device("a", 86400000)),
              QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(AccountDeviceRules::lastSeen(device("a", 1500.4))->toMSecsSinceEpoch(), 1500);
    // These times mean that the device was never seen, so there is no date to show. NaN is
    // included because it passes a plain "zero or less" check.
    for (double never : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(never);
        EXPECT_FALSE(AccountDeviceRules::lastSeen(device("a", never)));
    }
}

TEST(AccountDeviceRemoval, ParseEveryAnswer)
{
    using R = AccountDeviceRemoval;
    // Used when a refusal brings no error text that can be read.
    const QString generic = QStringLiteral("Tarsel couldn’t remove the device. Nothing was changed.");
    // Used for a 404 whatever its body says, even if the server sent its own error text.
    const QString gone = QStringLiteral("That device is no longer on your account.");
    struct Case {
        int status;
        QByteArray body;
        R expected;
    };
    // Success needs a 2xx status and "revoked" as true or 1; the number 2 and the text "true" do
    // not count. The current session counts as ended only under the same kind of value. In a
    // refusal the server's text is used if it is a string, even an empty one, while a number such
    // as 7 gives the general message. A 400 is refused although its body says revoked.
    const Case cases[] = {
        {200, R"({"revoked":true,"revokedCurrentSession":true})", R::removedAndSignedOutHere()},
        {200, R"({"revoked":1,"revokedCurrentSession":1})", R::removedAndSignedOutHere()},
        {200, R"({"revoked":true})", R::removed()},
        {201, R"({"revoked":true,"revokedCurrentSession":false})", R::removed()},
        {200, R"({"revoked":true,"revokedCurrentSession":"true"})", R::removed()},
        {200, R"({"revoked":false,"error":"Still in use"})", R::refused("Still in use")},
        {200, R"({"revoked":"true"})", R::refused(generic)},
        {200, R"({"revoked":2,"error":7})", R::refused(generic)},
        {204, "", R::refused(generic)},
        {200, "[true]", R::refused(generic)},
        {404, R"({"error":"Unknown device"})", R::refused(gone)},
        {404, "", R::refused(gone)},
        {500, R"({"error":""})", R::refused("")},
        {403, R"({"error":"Not yours"})", R::refused("Not yours")},
        {500, "<html>oops</html>", R::refused(generic)},
        {400, R"({"revoked":true})", R::refused(generic)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.toStdString());
        EXPECT_EQ(R::parse(c.status, c.body), c.expected);
    }
}

TEST_F(AccountDevicesTest, RemovalSendsTheLowerCaseIdThroughTheRawSender)
{
    // The id is given in capitals and must reach the server in lower case, as the path checked
    // below shows.
    server.enqueue(ScriptedReply::json(200, R"({"revoked":true,"revokedCurrentSession":false})"));
    EXPECT_EQ(runTask(transport().removeAccountDevice("6F9619FF-8B86-D011-B42D-00C04FC964FF")),
              AccountDeviceRemoval::removed());
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().target, "/api/devices/6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    // The request has no body, so it must not announce a type for one.
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));

    // A refusal is an outcome, not an error.
    server.enqueue(ScriptedReply::json(409, R"({"error":"This device is busy."})"));
    EXPECT_EQ(runTask(transport().removeAccountDevice("6f9619ff-8b86-d011-b42d-00c04fc964ff")),
              AccountDeviceRemoval::refused("This device is busy."));
    // A redirect is an error, unlike the 409 above, because it gives no answer about the device.
    server.enqueue(ScriptedReply::redirect(307, "/api/devices/other"));
    EXPECT_EQ(transportError(transport().removeAccountDevice("6f9619ff-8b86-d011-b42d-00c04fc964ff")),
              TarselTransportError::redirectRefused());

    // Anything but the 8-4-4-4-12 form is refused here and nothing is sent.
    const int sent = server.requests().size();
    // Each text misses the form in one way: too short, braces, no hyphens, a "g" among the hex
    // digits, a path. The last one ends in a newline, which a regular expression ending in "$"
    // would accept.
    for (const QString &id :
         {QStringLiteral("d1"), QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
          QStringLiteral("6f9619ff8b86d011b42d00c04fc964ff"),
          QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964fg"), QStringLiteral("../../me/delete-account"),
          QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff\n")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(runTask(transport().removeAccountDevice(id)),
                  AccountDeviceRemoval::refused("That device can’t be removed from here."));
    }
    // Compared with the count taken before the loop, this proves that the refusals were made
    // without contacting the server.
    EXPECT_EQ(server.requests().size(), sent);
}

TEST(ZindaDeviceRequestFence, OnlyTheLatestRequestOfTheCurrentAccount)
{
    ZindaDeviceRequestFence fence;
    EXPECT_EQ(fence, ZindaDeviceRequestFence::startingAt(0, 0));
    // Starting a second request makes the first one stale, even though the account is the same.
    const auto a = fence.beginRequest();
    const auto b = fence.beginRequest();
    EXPECT_FALSE(fence.accepts(a));
    EXPECT_TRUE(fence.accepts(b));

    const auto c = fence.beginRequest();
    // The change returns the new account number, here 1 after starting at 0.
    EXPECT_EQ(fence.accountDidChange(), 1u);
    const auto d = fence.beginRequest();
    EXPECT_FALSE(fence.accepts(c));
    EXPECT_TRUE(fence.accepts(d));
    // No request is started after "d", so this time it is the account change alone that makes it
    // stale.
    fence.accountDidChange();
    EXPECT_FALSE(fence.accepts(d));

    // Past the largest value both counters wrap to 0 and the rules still hold.
    constexpr quint64 top = std::numeric_limits<quint64>::max();
    // The first number is the account's and the second the request's. Starting the request one
    // below the top makes the next request land exactly on it.
    ZindaDeviceRequestFence wrapping = ZindaDeviceRequestFence::startingAt(top, top - 1);
    const auto beforeWrap = wrapping.beginRequest();
    EXPECT_EQ(beforeWrap, (ZindaDeviceRequestFence::Token{top, top}));
    EXPECT_TRUE(wrapping.accepts(beforeWrap));
    EXPECT_EQ(wrapping.accountDidChange(), 0u);
    EXPECT_FALSE(wrapping.accepts(beforeWrap));
    // The request number is 1 and not 0 because the account change left that counter at 0 and
    // starting this request added one.
    const auto afterWrap = wrapping.beginRequest();
    EXPECT_EQ(afterWrap, (ZindaDeviceRequestFence::Token{0, 1}));
    EXPECT_TRUE(wrapping.accepts(afterWrap));
}

} // namespace
