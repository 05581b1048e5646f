// The first-run welcome of the whole application on its own server: a new account is greeted, its name
// reaches the account ("Sam"), the models step finds what this computer has (an engine on PATH and a model
// server on Ollama's port) and the server checks a pasted key with the provider, the permission rows read
// this session, a first agent is created on the server, "Open Tarsel" records the account as welcomed, the
// same account signed in again sees nothing, and Help → Show Welcome starts it again from the beginning.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"
#include "support/TestHttpServer.h"
#include "support/WindowStill.h"

#include <QAbstractButton>
#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using TarselMacCore::OnboardingModel;
using TarselMacCore::OnboardingStep;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;

namespace {

const QString providerKey = QStringLiteral("sk-onboarding-test-0123456789");

// An OpenAI-format "/models" answer on every path that ends with it.
TestHttpServer::Handler modelsServer(QStringList ids)
{
    return [ids](const RecordedRequest &request) {
        if (!request.path().endsWith("/models"))
            return ScriptedReply::json(404, R"({"error":"not found"})");
        QByteArray body = R"({"object":"list","data":[)";
        for (qsizetype i = 0; i < ids.size(); ++i)
            body += (i ? "," : "") + QByteArray(R"({"id":")") + ids[i].toUtf8() + R"(","object":"model"})";
        return ScriptedReply::json(200, body + "]}");
    };
}

// A folder put first on PATH with an engine in it that answers "--version" as the real one does.
struct EngineOnPath {
    QTemporaryDir folder;
    QByteArray previous = qgetenv("PATH");
    explicit EngineOnPath(const QString &name, const QByteArray &version)
    {
        QFile program(folder.filePath(name));
        if (program.open(QIODevice::WriteOnly))
            program.write("#!/bin/sh\necho '" + version + "'\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder.path()) + ':' + previous);
    }
    ~EngineOnPath() { qputenv("PATH", previous); }
};

// The name the server's session gives the signed-in user.
QString sessionName(const TarselMacCore::ZerezuvAccount &account)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(account.origin + QStringLiteral("/api/auth/get-session")));
    request.setRawHeader("Cookie", (account.cookieName + u'=' + account.cookieValue).toUtf8());
    request.setRawHeader("Origin", account.origin.toUtf8());
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const nlohmann::json body = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    if (!body.is_object() || !body.contains("user"))
        return {};
    return QString::fromStdString(body["user"].value("name", std::string()));
}

// A grab once the welcome's motion has settled.
void shootSettled(QWidget *window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill()) << name.toStdString() << ": the motion never settles";
    shoot(window, name);
}

QAbstractButton *visibleButton(QWidget *view, const QString &accessibleName)
{
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->isEnabled() && button->accessibleName() == accessibleName)
            return button;
    return nullptr;
}

} // namespace

TEST(OnboardingEndToEnd, aNewAccountIsWelcomedOnceAndShowWelcomeStartsAgain)
{
    if (!runsHere(QStringLiteral("OnboardingEndToEnd.aNewAccountIsWelcomedOnceAndShowWelcomeStartsAgain")))
        return;

    // The provider the server checks a pasted key with: 200 for the test's key, 401 for any other.
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler([](const RecordedRequest &request) {
        if (request.header("Authorization") == "Bearer " + providerKey.toUtf8())
            return modelsServer({QStringLiteral("gpt-test")})(request);
        return ScriptedReply::json(401, R"({"error":{"message":"bad key"}})");
    });
    // What the models step's scan of this computer finds: Ollama on its usual port, and Codex on PATH.
    TestHttpServer ollama;
    ASSERT_TRUE(ollama.listen(11434)) << "port 11434 is taken";
    ollama.setHandler(modelsServer({QStringLiteral("llama3.2"), QStringLiteral("qwen2.5")}));
    const EngineOnPath codex(QStringLiteral("codex"), "codex-cli 0.9.0");

    Running running({{QStringLiteral("OPENAI_API_KEY"), QString()},
                     {QStringLiteral("OPENAI_BASE_URL"), provider.origin() + QStringLiteral("/v1")},
                     {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
                     {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}});
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("sam@example.test"), false, true));
    auto *host = running.window->findChild<TarselMac::OnboardingHost *>();
    TarselMac::OnboardingView *view = host->view();
    ASSERT_TRUE(view);
    OnboardingModel *model = view->model();
    const TarselMacCore::ZerezuvAccount account = *running.app->live()->account();

    // The intro moves on by itself to the greeting; "Start" opens the conversation.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->stage() == OnboardingModel::Stage::welcome; }));
    shootSettled(running.window, QStringLiteral("welcome-greeting"));
    QAbstractButton *start = visibleButton(view, QStringLiteral("Start"));
    ASSERT_TRUE(start);
    QTest::mouseClick(start, Qt::LeftButton);
    auto *name = view->findChild<QLineEdit *>(QStringLiteral("onboarding-name"));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("Sam"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->flow().currentStep() == OnboardingStep::models; },
                                       std::chrono::seconds(15)));
    QStringList lines;
    for (const auto &entry : model->flow().transcript())
        lines << entry.text;
    EXPECT_TRUE(lines.contains(QStringLiteral("Nice to meet you, Sam."))) << lines.join(u'|').toStdString();
    EXPECT_EQ(sessionName(account), QStringLiteral("Sam")) << "the account itself is named";

    // The models step reads the server's providers (the local server keeps keys for the whole server).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->localChecked(); }, std::chrono::seconds(20)));
    QApplication::processEvents();
    ASSERT_EQ(model->localServers().size(), 1);
    EXPECT_EQ(model->localServers()[0].kind, TarselMacCore::LocalModelServer::Kind::ollama);
    EXPECT_EQ(model->localServers()[0].models, (QStringList{u"llama3.2"_qs, u"qwen2.5"_qs}));
    QStringList engines;
    for (const auto &engine : model->detectedEngines())
        engines << engine.id() + u' ' + engine.version.value_or(QString());
    EXPECT_EQ(engines, QStringList{u"codex codex-cli 0.9.0"_qs});
    EXPECT_TRUE(visibleButton(view, QStringLiteral("Use Codex"))) << "the found engine is offered";
    shootSettled(running.window, QStringLiteral("welcome-models"));

    // A pasted key goes to the server, which asks the provider: a wrong one is refused and stays to be
    // pasted over, the right one is kept.
    if (auto *openai = view->findChild<QAbstractButton *>(QStringLiteral("onboarding-provider-openai")))
        QTest::mouseClick(openai, Qt::LeftButton);
    ASSERT_EQ(model->selectedProvider(), QStringLiteral("openai"));
    auto *keyField = view->findChild<QLineEdit *>(QStringLiteral("onboarding-provider-key"));
    ASSERT_TRUE(keyField);
    const auto saveKey = [&](const QString &key) {
        keyField->selectAll();
        QTest::keyClicks(keyField, key);
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-save-key")),
                          Qt::LeftButton);
        return TestSupport::waitUntil([&] { return !model->busy() && model->modelMessage().has_value(); },
                                      std::chrono::seconds(20));
    };
    ASSERT_TRUE(saveKey(QStringLiteral("sk-wrong-key-0123456789")));
    EXPECT_TRUE(model->modelMessageIsError()) << model->modelMessage()->toStdString();
    EXPECT_EQ(provider.lastRequest().header("Authorization"), "Bearer sk-wrong-key-0123456789");
    const int askedBefore = provider.requestCount();
    ASSERT_TRUE(saveKey(providerKey));
    EXPECT_FALSE(model->modelMessageIsError()) << model->modelMessage()->toStdString();
    EXPECT_GT(provider.requestCount(), askedBefore);
    EXPECT_EQ(provider.lastRequest().header("Authorization"), "Bearer " + providerKey.toUtf8());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return view->findChild<QWidget *>(QStringLiteral("onboarding-key-saved"))->isVisible(); }));
    EXPECT_TRUE(keyField->text().isEmpty()) << "the key is not kept in the field";
    shootSettled(running.window, QStringLiteral("welcome-models-key-saved"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                      Qt::LeftButton);
    ASSERT_EQ(model->flow().currentStep(), OnboardingStep::permissions);

    // Under Xvfb (X11) every program can read the screen: Screen Recording reads "On".
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->desktop().has_value(); }));
    EXPECT_TRUE(model->desktop()->screenRecording);
    QApplication::processEvents();
    shootSettled(running.window, QStringLiteral("welcome-permissions"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                      Qt::LeftButton);
    ASSERT_EQ(model->flow().currentStep(), OnboardingStep::firstAgent);

    // "Pilot" is created on the server and reaches the session's fleet.
    auto *agent = view->findChild<QLineEdit *>(QStringLiteral("onboarding-agent-name"));
    ASSERT_TRUE(agent);
    QTest::keyClicks(agent, QStringLiteral("Pilot"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-agent-create")),
                      Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return model->createdAgent().has_value() || model->agentError(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(model->agentError()) << model->agentError()->toStdString();
    EXPECT_EQ(model->createdAgent()->bot.name, QStringLiteral("Pilot"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const auto &bot : running.app->live()->fleet().bots)
            if (bot.name == u"Pilot")
                return true;
        return false;
    }));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                      Qt::LeftButton);
    ASSERT_TRUE(model->flow().isFinished());
    shootSettled(running.window, QStringLiteral("welcome-finished"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-finish")),
                      Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host->isHidden(); }));
    EXPECT_TRUE(running.app->onboarding()->store().isCompleted(account));

    // The same account connected again is not greeted; Help → Show Welcome greets it from the beginning.
    running.app->live()->disconnect();
    QApplication::processEvents();
    running.app->live()->connect(account);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return running.app->live()->state().is(TarselMacCore::ConnectionState::Kind::live); }));
    // Asserts that no welcome comes: a bounded wait gives one started by mistake time to show.
    QTest::qWait(300);
    EXPECT_EQ(running.app->onboarding()->model(), nullptr);
    EXPECT_TRUE(host->isHidden());
    auto *show = running.window->menuBar()->findChild<QAction *>(QStringLiteral("menu.showWelcome"));
    ASSERT_TRUE(show);
    ASSERT_TRUE(show->isEnabled());
    show->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host->view() != nullptr; }));
    EXPECT_EQ(host->view()->model()->stage(), OnboardingModel::Stage::dim);
    EXPECT_TRUE(host->view()->model()->flow().transcript().isEmpty());
    EXPECT_EQ(host->view()->model()->nameDraft(), QStringLiteral("Sam")) << "the name given here is kept";
}
