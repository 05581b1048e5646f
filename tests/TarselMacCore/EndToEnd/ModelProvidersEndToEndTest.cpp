// Model providers set from the app against the real local server started with no provider: the owner saves
// an OpenAI-format key that the provider checks, a teammate made afterwards answers through it without a
// restart, the key survives a restart in a private providers.json and never shows in the server's output;
// a rejected key, another account, a key set in the server's environment and input refused before any
// request each give their sentence.
#include "LocalServerProcess.h"
#include "ScriptedProvider.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Rooms/RoomManagementClient.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;
using State = NativeModelProvidersSection::LoadState;

namespace {

const QString goodKey = QStringLiteral("sk-e2e-saved-from-the-app-42");
const QString password = QStringLiteral("correct horse battery");
const QString answer = QStringLiteral("Answered through the key saved in the app.");

// An OpenAI-format provider that knows one key: "/models" answers 200 for it and 401 for any other, and a
// chat turn with it is answered with `answer`.
TestHttpServer::Handler scriptedProvider()
{
    return [](const RecordedRequest &request) {
        const bool known = request.header("Authorization") == "Bearer " + goodKey.toUtf8();
        if (!known)
            return ScriptedReply::json(401, R"({"error":{"message":"Incorrect API key"}})");
        if (request.path().endsWith("/models"))
            return ScriptedReply::json(200, R"({"object":"list","data":[{"id":"gpt-test"}]})");
        return ScriptedReply::stream(
            {{EndToEnd::chatEvent({{"content", answer.toStdString()}}), 0}, {"data: [DONE]\n\n", 0}});
    };
}

QList<QPair<QString, QString>> noKeyPointedAt(const TestHttpServer &provider, const QString &openAIKey = {})
{
    return {{QStringLiteral("OPENAI_API_KEY"), openAIKey},
            {QStringLiteral("OPENAI_BASE_URL"), provider.origin() + QStringLiteral("/v1")},
            {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
            {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}};
}

ZerezuvAccount account(const LocalServerProcess &server, const QString &email, SignInClient::SignInMode mode)
{
    return runTask(SignInClient::signIn(server.origin(), email, password, mode));
}

// The section of an account, shown and loaded.
struct ShownSection {
    std::shared_ptr<SessionRoot> root;
    NativeModelProvidersSection section;

    explicit ShownSection(const ZerezuvAccount &account)
        : root(std::make_shared<SessionRoot>(account))
        , section(ModelProvidersConnection{account, SessionRoot::modelProviders(root)})
    {
        section.shown();
    }
    bool loaded()
    {
        return waitUntil([&] { return section.state() == State::ready; }, std::chrono::seconds(10));
    }
    NativeModelProviderKey openAI() const
    {
        for (const NativeModelProviderKey &key : section.keys())
            if (key.id == u"openai")
                return key;
        return {};
    }
    // Saves a key for the OpenAI-format provider and waits for the action's end.
    void save(const QString &key)
    {
        section.setKeyDraft(QStringLiteral("openai"), key);
        section.saveKey(openAI());
        waitUntil([&] { return !section.busy(); }, std::chrono::seconds(15));
    }
};

TEST(ModelProvidersEndToEnd, aKeySavedFromTheAppServesTeammatesAndSurvivesARestart)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(scriptedProvider());
    QTemporaryDir dataRoot;
    const QString dataDir = dataRoot.filePath(QStringLiteral("data"));
    LocalServerProcess server;
    QString failure = server.start(dataDir, noKeyPointedAt(provider));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const ZerezuvAccount owner =
        account(server, QStringLiteral("owner@example.test"), SignInClient::SignInMode::signUp);
    {
        ShownSection shown(owner);
        ASSERT_TRUE(shown.loaded()) << shown.section.failure().toStdString();
        // This server keeps its keys for everyone: the note for this server's keys.
        EXPECT_EQ(shown.section.scope(), NativeModelProviderKeyScope::thisServer);
        ASSERT_FALSE(shown.openAI().id.isEmpty());
        EXPECT_FALSE(shown.openAI().configured);

        // Refused before any request, with the draft kept as typed.
        const int before = provider.requestCount();
        shown.save(QStringLiteral("sk-with inner-space"));
        EXPECT_EQ(
            shown.section.message(),
            QStringLiteral("That key has spaces or line breaks inside it. Copy the key again and paste only "
                           "the key."));
        EXPECT_TRUE(shown.section.messageIsError());
        EXPECT_EQ(shown.section.keyDraft(QStringLiteral("openai")), QStringLiteral("sk-with inner-space"));
        EXPECT_EQ(provider.requestCount(), before);
        EXPECT_FALSE(shown.openAI().configured);

        // The key check: the provider saw the key as a bearer and accepted it.
        shown.save(goodKey);
        EXPECT_EQ(shown.section.message(), QStringLiteral("OpenAI-format API accepted this key."));
        EXPECT_FALSE(shown.section.messageIsError());
        EXPECT_EQ(provider.lastRequest().path(), "/v1/models");
        EXPECT_EQ(provider.lastRequest().header("Authorization"), "Bearer " + goodKey.toUtf8());
        EXPECT_TRUE(shown.openAI().configured);
        EXPECT_TRUE(shown.section.keyDraft(QStringLiteral("openai")).isEmpty());
    }

    // A teammate made afterwards answers through the key, without a restart.
    {
        const auto root = std::make_shared<SessionRoot>(owner);
        const ZuzodozizOrir::Bot bot = runTask(root->clients().roomManagement().createAgent());
        runTask(root->clients().messages().send(QStringLiteral("Hello?"), bot.id,
                                                QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const bool answered = waitUntil(
            [&] {
                const auto messages = runTask(root->clients().messages().threadMessages(bot.threadId));
                for (const auto &message : messages)
                    if (message.role != ZuzodozizOrir::Message::Role::user && message.text == answer)
                        return true;
                return false;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(answered) << server.output().toStdString();
        EXPECT_TRUE(provider.lastRequest().path().endsWith("/chat/completions"));
        EXPECT_EQ(provider.lastRequest().header("Authorization"), "Bearer " + goodKey.toUtf8());
    }

    // Kept in the data folder for this user only, and never in the server's output.
    const QString file = dataDir + QStringLiteral("/providers.json");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_FALSE(server.output().contains(goodKey.toUtf8()));

    // After a restart the key is still saved.
    server.stop();
    failure = server.start(dataDir, noKeyPointedAt(provider));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount again =
        account(server, QStringLiteral("owner@example.test"), SignInClient::SignInMode::signIn);
    {
        ShownSection shown(again);
        ASSERT_TRUE(shown.loaded()) << shown.section.failure().toStdString();
        EXPECT_TRUE(shown.openAI().configured);

        // A key the provider refuses is saved with its verdict, which is not a failure.
        shown.save(QStringLiteral("sk-e2e-not-known"));
        EXPECT_EQ(
            shown.section.message(),
            QStringLiteral("OpenAI-format API rejected this key. Check that you copied all of it, then save "
                           "it again."));
        EXPECT_FALSE(shown.section.messageIsError());
        shown.save(goodKey);
        EXPECT_EQ(shown.section.message(), QStringLiteral("OpenAI-format API accepted this key."));
    }

    // Another account is not the owner: the server refuses and nothing changes.
    const ZerezuvAccount teammate =
        account(server, QStringLiteral("second@example.test"), SignInClient::SignInMode::signUp);
    {
        ShownSection shown(teammate);
        ASSERT_TRUE(shown.loaded()) << shown.section.failure().toStdString();
        const int before = provider.requestCount();
        shown.save(QStringLiteral("sk-e2e-from-someone-else"));
        EXPECT_EQ(shown.section.message(),
                  QStringLiteral("Only this server's owner can change its model providers."));
        EXPECT_TRUE(shown.section.messageIsError());
        EXPECT_EQ(provider.requestCount(), before) << "a refused key was checked";
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray contents = saved.readAll();
    EXPECT_TRUE(contents.contains(goodKey.toUtf8()));
    EXPECT_FALSE(contents.contains("sk-e2e-from-someone-else"));
    EXPECT_FALSE(server.output().contains(goodKey.toUtf8()));
}

TEST(ModelProvidersEndToEnd, aKeySetInTheServersEnvironmentIsReportedAndKept)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(scriptedProvider());
    LocalServerProcess server;
    const QString failure = server.startFresh(noKeyPointedAt(provider, goodKey));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ShownSection shown(
        account(server, QStringLiteral("owner@example.test"), SignInClient::SignInMode::signUp));
    ASSERT_TRUE(shown.loaded()) << shown.section.failure().toStdString();
    EXPECT_TRUE(shown.openAI().configured);
    shown.save(QStringLiteral("sk-e2e-another"));
    EXPECT_EQ(shown.section.message(),
              QStringLiteral(
                  "This server's OpenAI-format API key is set by OPENAI_API_KEY in its environment. Change "
                  "it there."));
    EXPECT_TRUE(shown.section.messageIsError());
    EXPECT_EQ(shown.section.keyDraft(QStringLiteral("openai")), QStringLiteral("sk-e2e-another"));
    EXPECT_FALSE(QFileInfo::exists(server.temporaryPath(QStringLiteral("data/providers.json"))))
        << "the refused key was written";

    // A custom provider's form with 65 models is refused before any request and kept as typed.
    QStringList many;
    for (int i = 0; i < 65; ++i)
        many << QStringLiteral("model-%1").arg(i);
    shown.section.setShowsCustomForm(true);
    shown.section.setCustomName(QStringLiteral("Gateway"));
    shown.section.setCustomBaseURL(provider.origin() + QStringLiteral("/v1"));
    shown.section.setCustomModels(many.join(u'\n'));
    const int before = provider.requestCount();
    shown.section.addCustomProvider();
    ASSERT_TRUE(waitUntil([&] { return !shown.section.busy(); }));
    EXPECT_EQ(shown.section.message(), QStringLiteral("A provider can list at most 64 models."));
    EXPECT_TRUE(shown.section.messageIsError());
    EXPECT_EQ(shown.section.customModels(), many.join(u'\n'));
    EXPECT_TRUE(shown.section.showsCustomForm());
    EXPECT_TRUE(shown.section.customProviders().isEmpty());
    EXPECT_EQ(provider.requestCount(), before);
}

} // namespace
