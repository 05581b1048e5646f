// The MCP servers model over a fake server: the phase of the list (ready, unavailable on 404, failed with
// the server's sentence or the default one), saves and switches with their notices, removal, trials, and
// that nothing invalid is ever sent.
#include "TarselMacCore/McpServers/McpServersModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Phase = McpServersModel::Phase;

namespace {

McpServer entry(const char *json)
{
    return McpServer::fromJson(nlohmann::json::parse(json));
}

// Answers each call with the next scripted outcome and records what it was sent.
class FakeMcpServers final : public McpServersTransport {
public:
    // The transport's methods are const, so the records must be mutable for the fake to write to
    // them.
    mutable QList<nlohmann::json> saved;
    mutable QStringList deleted;
    mutable QList<std::tuple<QString, QStringList, QMap<QString, QString>>> tested;
    // Not cleared after use: once set, it fails the later calls too, until a test replaces it.
    mutable std::optional<TarselTransportError> failure;
    QList<McpServer> list;
    McpTestResult trial;

    QCoro::Task<QList<McpServer>> mcpServers() const override { return answer(failure, list); }
    QCoro::Task<QList<McpServer>> saveMcpServer(nlohmann::json body) const override
    {
        // Recorded before the outcome is decided, so a save that fails is still listed as sent.
        saved << body;
        return answer(failure, list);
    }
    QCoro::Task<QList<McpServer>> deleteMcpServer(QString id) const override
    {
        // This method is not a coroutine itself, so the exception leaves at the call, before any
        // task exists. The model has to handle that as well as a failure raised while awaiting.
        // The id is not recorded in this case.
        if (id.contains('/'))
            throw TarselTransportError::badOrigin();
        deleted << id;
        return answer(failure, list);
    }
    QCoro::Task<McpTestResult> testMcpServer(QString command, QStringList args,
                                             QMap<QString, QString> env) const override
    {
        tested << std::make_tuple(command, args, env);
        return testAnswer(failure, trial);
    }

private:
    // Takes its arguments by value because a coroutine keeps its own copies of them, so the answer
    // does not depend on later changes to the fake.
    static QCoro::Task<QList<McpServer>> answer(std::optional<TarselTransportError> failure,
                                                QList<McpServer> list)
    {
        // Thrown inside a coroutine, so the error is held in the task and reaches the model when
        // it awaits.
        if (failure)
            throw *failure;
        co_return list;
    }
    static QCoro::Task<McpTestResult> testAnswer(std::optional<TarselTransportError> failure,
                                                 McpTestResult trial)
    {
        if (failure)
            throw *failure;
        co_return trial;
    }
};

// The server must be declared before the model, which is initialised from it. Sharing the pointer
// lets a test script answers and read the records while the model uses the same fake.
struct Fixture {
    std::shared_ptr<FakeMcpServers> server = std::make_shared<FakeMcpServers>();
    McpServersModel model{server};
};

// Apart from the name everything is valid, so the name alone decides whether the model may send
// the draft. The spaces around the command show whether it gets trimmed.
McpServerDraft draftNamed(const QString &name)
{
    McpServerDraft draft;
    draft.name = name;
    draft.command = " npx ";
    draft.argsText = "-y\ntool";
    draft.envText = "TOKEN=t";
    return draft;
}

} // namespace

TEST(McpServersModel, LoadPhases)
{
    Fixture f;
    // The model reports loading from the start, before load() has been called.
    EXPECT_EQ(f.model.phase(), (Phase{Phase::Kind::loading, {}}));
    f.server->list = {entry(R"({"id":"a","name":"A","command":"npx"})")};
    TestSupport::runTask(f.model.load());
    EXPECT_EQ(f.model.phase(), (Phase{Phase::Kind::ready, {}}));
    EXPECT_EQ(f.model.servers().size(), 1);

    // These run one after another on the model that has just loaded one server. A 404 shows the
    // fixed sentence and not the server's own "Not found", while a 500 without text and an
    // unreadable reply end in the same default sentence.
    const struct {
        TarselTransportError error;
        Phase phase;
    } cases[] = {
        {TarselTransportError::server(404, "Not found"),
         {Phase::Kind::unavailable, McpServersModel::unavailableSentence()}},
        {TarselTransportError::server(500, "Disk full."), {Phase::Kind::failed, "Disk full."}},
        {TarselTransportError::server(500), {Phase::Kind::failed, McpServersModel::defaultFailure()}},
        {TarselTransportError::unreadable(), {Phase::Kind::failed, McpServersModel::defaultFailure()}},
    };
    for (const auto &c : cases) {
        f.server->failure = c.error;
        TestSupport::runTask(f.model.load());
        EXPECT_EQ(f.model.phase(), c.phase);
        EXPECT_EQ(f.model.servers().size(), 1) << "the last good list stays";
    }
    EXPECT_EQ(McpServersModel::unavailableSentence(),
              "MCP servers are managed by whoever runs this Tarsel server.");
}

TEST(McpServersModel, SaveSendsOnlyValidDraftsAndSaysSo)
{
    Fixture f;
    // An invalid draft stops before the transport: save gives false, nothing is recorded, and the
    // notice is the draft's own problem text.
    EXPECT_FALSE(TestSupport::runTask(f.model.save(draftNamed("-bad"))));
    EXPECT_TRUE(f.server->saved.isEmpty());
    EXPECT_EQ(f.model.notice(), *draftNamed("-bad").problem());

    f.server->list = {entry(R"({"id":"a","name":"gh","command":"npx"})")};
    EXPECT_TRUE(TestSupport::runTask(f.model.save(draftNamed(" gh "))));
    ASSERT_EQ(f.server->saved.size(), 1);
    EXPECT_EQ(f.server->saved[0]["name"], "gh");
    EXPECT_EQ(f.model.notice(), "Saved  gh .");
    // The list comes from the reply to the save, so no separate load is needed afterwards.
    EXPECT_EQ(f.model.servers(), f.server->list);

    // This draft is valid and does reach the server, so the notice now comes from the refusal and
    // not from a check of the draft.
    f.server->failure = TarselTransportError::server(403, "Only the owner can change MCP servers.");
    EXPECT_FALSE(TestSupport::runTask(f.model.save(draftNamed("gh"))));
    EXPECT_EQ(f.model.notice(), "Only the owner can change MCP servers.");
}

TEST(McpServersModel, SwitchingRemovingAndTrying)
{
    Fixture f;
    const McpServer secret = entry(R"({"id":"s","name":"Vault","command":"npx","env":{"K":true}})");
    const McpServer open = entry(R"({"id":"o","name":"Open","command":"npx"})");
    // Refused in both directions without a request, even though the entry is already on, since its
    // values would have to be sent again. Only the last word of the notice follows the requested
    // state.
    TestSupport::runTask(f.model.setEnabled(secret, true));
    EXPECT_EQ(f.model.notice(), "Vault has secret values. Edit it and enter them again to turn it on.");
    TestSupport::runTask(f.model.setEnabled(secret, false));
    EXPECT_EQ(f.model.notice(), "Vault has secret values. Edit it and enter them again to turn it off.");
    EXPECT_TRUE(f.server->saved.isEmpty());

    // Removes the refusal's notice, so that the check for no notice below speaks for the
    // successful switch alone.
    f.model.dismissNotice();
    f.server->list = {open};
    TestSupport::runTask(f.model.setEnabled(open, false));
    ASSERT_EQ(f.server->saved.size(), 1);
    // An entry without variables sends an empty object, not null or a missing key.
    EXPECT_EQ(f.server->saved[0]["env"], nlohmann::json::object());
    EXPECT_EQ(f.server->saved[0]["enabled"], false);
    EXPECT_EQ(f.model.notice(), std::nullopt);

    // The scripted reply to the removal is an empty list, which the model must take over as its
    // own.
    f.server->list = {};
    TestSupport::runTask(f.model.remove(open));
    EXPECT_EQ(f.model.notice(), "Removed Open.");
    EXPECT_TRUE(f.model.servers().isEmpty());
    // The slash makes the fake throw at the call itself. That error has no server sentence, so the
    // default one is shown, and "o" remains the only recorded deletion.
    McpServer slashed = open;
    slashed.id = "a/b";
    TestSupport::runTask(f.model.remove(slashed));
    EXPECT_EQ(f.model.notice(), McpServersModel::defaultFailure());
    EXPECT_EQ(f.server->deleted, QStringList{"o"});

    // A trial sends the trimmed command, the arguments and the variables, nothing of an invalid draft.
    TestSupport::runTask(f.model.test(draftNamed("")));
    EXPECT_TRUE(f.server->tested.isEmpty());
    EXPECT_FALSE(f.model.lastTest());
    // Set only now, after the invalid draft above has left lastTest() empty, so the result checked
    // below must come from this trial.
    f.server->trial = McpTestResult{true, QList<McpTestResult::Tool>{{"echo", std::nullopt}}, std::nullopt};
    TestSupport::runTask(f.model.test(draftNamed("gh")));
    ASSERT_EQ(f.server->tested.size(), 1);
    EXPECT_EQ(f.server->tested[0], std::make_tuple(QString("npx"), QStringList{"-y", "tool"},
                                                   QMap<QString, QString>{{"TOKEN", "t"}}));
    EXPECT_EQ(f.model.lastTest(), f.server->trial);
    // A trial that fails in transport becomes a result of its own, with ok false, no tools and the
    // default sentence, and so replaces the earlier success.
    f.server->failure = TarselTransportError::unreadable();
    TestSupport::runTask(f.model.test(draftNamed("gh")));
    EXPECT_EQ(f.model.lastTest(), (McpTestResult{false, std::nullopt, McpServersModel::defaultFailure()}));
    // The running flag must drop after a failure too, or the model would go on reporting a trial
    // in progress.
    EXPECT_FALSE(f.model.testing());
    f.model.clearTest();
    EXPECT_FALSE(f.model.lastTest());
}
