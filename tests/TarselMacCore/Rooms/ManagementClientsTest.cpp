// Rooms, agents, teammate settings and image uploads against the loopback server: what goes on the wire,
// how replies are read and what is refused before sending.
#include "TarselMacCore/Composer/AttachmentUploadClient.h"
#include "TarselMacCore/Rooms/RoomManagementClient.h"
#include "TarselMacCore/TeammateSettings/BotSettingsClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using nlohmann::json;

namespace {

// The arguments go into the JSON unescaped, so they must not contain quotes or backslashes. The
// thread id is derived from the id: "n1" gives "t-n1".
QByteArray teammate(const char *id, const char *name = "Ada")
{
    return QByteArray(R"({"id":")") + id + R"(","threadId":"t-)" + id + R"(","name":")" + name +
           R"(","title":"","description":"","notifications":false,"color":"blue",)"
           R"("unread":false,"modelSelection":{"instanceId":"i","model":"m"},"createdAt":1})";
}

// Built like teammate(), with the same need for plain arguments. The bulletin can be set so that a
// reply can echo an update.
QByteArray room(const char *id, const char *bulletin = "")
{
    return QByteArray(R"({"id":")") + id + R"(","threadId":"t-)" + id +
           R"(","name":"Plans","memberIds":["a","b"],"defaultResponder":{"kind":"chief"},"bulletin":")" +
           bulletin + R"(","unread":false,"createdAt":1})";
}

// Parsing lets tests compare bodies by value, so key order and spacing do not matter. A body that
// is not JSON, an empty one included, throws and fails the test.
json sentBody(const RecordedRequest &request)
{
    return json::parse(request.body.toStdString());
}

class ManagementClientsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Builds a new core for the test's own server on each call, so clients made from it share no
    // core object.
    TransportCore core() const { return TransportCore(accountFor(server)); }
    TestHttpServer server;
};

} // namespace

TEST_F(ManagementClientsTest, RoomsAndAgents)
{
    const RoomManagementClient client(core());

    server.enqueue(ScriptedReply::json(200, "{\"group\":" + room("g1") + "}"));
    EXPECT_EQ(runTask(client.createRoom("Plans", {"a", "b"})).id, "g1");
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/groups");
    EXPECT_EQ(sentBody(server.lastRequest()), (json{{"name", "Plans"}, {"memberIds", {"a", "b"}}}));

    server.enqueue(ScriptedReply::json(200, "{\"group\":" + room("g1", "Ship it") + "}"));
    // Only the field that is set goes on the wire: the expected body holds the bulletin alone, so
    // a rename made elsewhere is not overwritten by this update.
    RoomChanges changes;
    changes.bulletin = "Ship it";
    EXPECT_EQ(runTask(client.updateRoom("g1", changes)).bulletin, "Ship it");
    EXPECT_EQ(server.lastRequest().method, "PATCH");
    EXPECT_EQ(server.lastRequest().target, "/api/groups/g1");
    EXPECT_EQ(sentBody(server.lastRequest()), (json{{"bulletin", "Ship it"}}));

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(client.deleteRoom("g1"));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().target, "/api/groups/g1");
    // A reply that does not confirm the deletion is a failure.
    for (const QByteArray body : {QByteArray(R"({"ok":false})"), QByteArray("{}")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(client.deleteRoom("g1")), TarselTransportError::unreadable()) << body.data();
    }

    // Creation is answered with 201 here, so the client must accept more success codes than 200.
    server.enqueue(ScriptedReply::json(201, "{\"bot\":" + teammate("n1", "Nova") + "}"));
    EXPECT_EQ(runTask(client.createAgent()).name, "Nova");
    EXPECT_EQ(server.lastRequest().target, "/api/bots");
    // Compared as raw bytes: creating an agent sends an empty JSON object, not an empty body.
    EXPECT_EQ(server.lastRequest().body, "{}");

    server.enqueue(ScriptedReply::json(200, "{\"bot\":" + teammate("n1", "Scout") + "}"));
    EXPECT_EQ(runTask(client.renameAgent("n1", "Scout")).name, "Scout");
    EXPECT_EQ(server.lastRequest().method, "PATCH");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/n1");
    EXPECT_EQ(sentBody(server.lastRequest()), (json{{"name", "Scout"}}));

    // The server's own sentence and status have to come through unchanged.
    server.enqueue(ScriptedReply::json(409, R"({"error":"That name is taken."})"));
    EXPECT_EQ(transportError(client.renameAgent("n1", "Ada")),
              TarselTransportError::server(409, QStringLiteral("That name is taken.")));

    // Ids outside the composer rule never reach a path.
    const int sent = server.requestCount();
    for (const QString &id : {QString(".."), QString("a/b"), QString("a:b"), QString()}) {
        EXPECT_EQ(transportError(client.updateRoom(id, changes)), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(client.deleteRoom(id)), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(client.renameAgent(id, "x")), TarselTransportError::unreadable());
    }
    // The unchanged count is the real proof that nothing was sent, because unreadable() is also
    // the error for a bad reply from the server.
    EXPECT_EQ(server.requestCount(), sent);
}

TEST_F(ManagementClientsTest, TeammateSettings)
{
    const BotSettingsClient client(core());
    // Makes a list with the ids i0 up to i(count-1) and a comma before each entry but the first,
    // so the order and the length of what is read can be checked.
    const auto instances = [](int count) -> QByteArray {
        QByteArray list = "{\"instances\":[";
        for (int i = 0; i < count; ++i)
            list += QByteArray(i ? "," : "") + R"({"instanceId":"i)" + QByteArray::number(i) +
                    R"(","driverKind":"openai","snapshot":{"state":"available"},)"
                    R"("models":{"default":"m","options":[{"id":"m","label":"M"}]}})";
        return list + "]}";
    };
    // 512 instances is the largest list accepted. One more makes the whole reply unreadable; it is
    // not cut down to 512.
    server.enqueue(ScriptedReply::json(200, instances(512)));
    const QList<ZuzodozizOrir::Instance> read = runTask(client.modelInstances());
    ASSERT_EQ(read.size(), 512);
    EXPECT_EQ(read.first().instanceId, "i0"); // the server's order
    EXPECT_EQ(read.last().instanceId, "i511");
    EXPECT_EQ(server.lastRequest().target, "/api/instances");
    server.enqueue(ScriptedReply::json(200, instances(513)));
    EXPECT_EQ(transportError(client.modelInstances()), TarselTransportError::unreadable());

    server.enqueue(ScriptedReply::json(200, "{\"bot\":" + teammate("b1", "Bea") + "}"));
    // These changes are plain JSON, unlike the RoomChanges of a room, and are expected on the wire
    // exactly as given.
    const json changes = {{"name", "Bea"}, {"pinned", true}};
    EXPECT_EQ(runTask(client.updateBot("b1", changes)).name, "Bea");
    EXPECT_EQ(server.lastRequest().method, "PATCH");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/b1");
    EXPECT_EQ(sentBody(server.lastRequest()), changes);

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(client.deleteBot("b1"));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    // As with rooms, a 200 alone does not prove a deletion; the body has to confirm it. An error
    // status such as the 404 below keeps the server's sentence instead.
    server.enqueue(ScriptedReply::json(200, R"({"ok":false})"));
    EXPECT_EQ(transportError(client.deleteBot("b1")), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(404, R"({"error":"Not found."})"));
    EXPECT_EQ(transportError(client.deleteBot("b1")),
              TarselTransportError::server(404, QStringLiteral("Not found.")));

    const int sent = server.requestCount();
    // Ids are checked before a path is built: ".." or a slash would otherwise address another
    // resource. The request count below shows that neither call went out.
    EXPECT_EQ(transportError(client.deleteBot("..")), TarselTransportError::unreadable());
    EXPECT_EQ(transportError(client.updateBot("a/b", changes)), TarselTransportError::unreadable());
    EXPECT_EQ(server.requestCount(), sent);
}

TEST_F(ManagementClientsTest, ImageUploadsSendTheRawBytes)
{
    const AttachmentUploadClient client(core());
    // Eight bytes and 100 zero bytes make 108, the size in the scripted reply. The zero bytes also
    // show that the body is sent by length and is not cut at the first zero.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(100, '\0');
    server.enqueue(ScriptedReply::json(200, R"({"path":"/tmp/a.png","name":"a.png","size":108})"));
    const SavedAttachment saved = runTask(client.uploadAttachment(png, "image/png"));
    EXPECT_EQ(saved, (SavedAttachment{"/tmp/a.png", "a.png", 108}));
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/attachments");
    // The given type becomes the Content-Type and the image itself the whole body, without a
    // multipart or JSON wrapping.
    EXPECT_EQ(request.header("Content-Type"), "image/png");
    EXPECT_EQ(request.body, png);
    // The timeout, in milliseconds, cannot be seen by the server, so the request is built without
    // being sent and inspected directly.
    EXPECT_EQ(AttachmentUploadClient::uploadRequest(core(), png, "image/webp").request.transferTimeout(),
              60'000);

    // The same bytes go out here under image/jpeg and reach the server, so the client checks the
    // declared type but does not compare it with the content.
    server.enqueue(ScriptedReply::json(413, R"({"error":"Too large."})"));
    EXPECT_EQ(transportError(client.uploadAttachment(png, "image/jpeg")),
              TarselTransportError::server(413, QStringLiteral("Too large.")));

    const int sent = server.requestCount();
    // Each row breaks one rule. SVG is refused although its type begins with image/, so the prefix
    // alone is not enough. The limit is 10 × 1024 × 1024 = 10,485,760 bytes, and the last row is
    // one byte over it.
    const struct {
        QByteArray data;
        QString mime;
    } refused[] = {
        {png, "text/plain"},
        {png, "image/svg+xml"},
        {QByteArray(), "image/png"},
        {QByteArray(10'485'761, 'x'), "image/png"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(transportError(client.uploadAttachment(c.data, c.mime)), TarselTransportError::unreadable())
            << c.mime.toStdString() << " " << c.data.size();
    EXPECT_EQ(server.requestCount(), sent);
    // Exactly the limit is sent.
    server.enqueue(ScriptedReply::json(200, R"({"path":"/p","name":"n","size":10485760})"));
    EXPECT_EQ(runTask(client.uploadAttachment(QByteArray(10'485'760, 'x'), "image/gif")).size, 10'485'760);
}
