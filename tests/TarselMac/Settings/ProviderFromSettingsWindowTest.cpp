// A provider added in Settings answers for a teammate made before it, in the whole application on its own
// local server with no provider in its environment: the first agent's answer says where in the window to
// add one; the person adds an OpenAI-format provider (a scripted one on loopback) under Settings → Account
// → Model providers as they would; the same teammate then answers through it, and that earlier sentence is
// not part of what the model is given.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/ModelProvidersSectionView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "support/TestHttpServer.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

const QString setupSentence = QStringLiteral(
    "No model provider is set up on this server yet: add one in Settings \u2192 Account \u2192 Model "
    "providers.");
const QString gatewayReply = QStringLiteral("Hello through the gateway.");

// An OpenAI-format provider: its model list, and one streamed answer to every chat request.
TestSupport::ScriptedReply gateway(const TestSupport::RecordedRequest &request)
{
    using TestSupport::ScriptedReply;
    if (request.path().endsWith("/models"))
        return ScriptedReply::json(200, R"({"object":"list","data":[{"id":"gw-1","object":"model"}]})");
    if (!EndToEnd::lastMessage(request.body))
        return ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
    return ScriptedReply::stream(
        {{EndToEnd::chatEvent({{"content", gatewayReply.toStdString()}}), 0}, {"data: [DONE]\n\n", 0}});
}

bool hasBotText(LiveSessionModel *live, const QString &threadId, const QString &text)
{
    const auto &messages = live->transcript(threadId);
    return std::any_of(messages.cbegin(), messages.cend(), [&](const ZuzodozizOrir::Message &m) {
        return m.role == ZuzodozizOrir::Message::Role::bot && m.text == text;
    });
}

// A person presses what is drawn. A control shown in the same turn as its section grew (rows of the
// providers or of "Found on this computer" arriving) has no height until the layout that makes room for it
// runs, and a press on it then falls outside it and is lost; so the press waits for that layout, then
// scrolls the button into view as a person would.
void press(QAbstractButton *button, QScrollArea *scroll)
{
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitUntil([&] {
        return button->isVisible() && button->isEnabled() && !button->rect().isEmpty();
    })) << button->accessibleName().toStdString();
    if (scroll)
        scroll->ensureWidgetVisible(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void say(QMainWindow *window, const QString &text)
{
    window->activateWindow();
    QPlainTextEdit *field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

TEST(ProviderFromSettingsWindow, aTeammateMadeBeforeAnyProviderAnswersThroughTheOneAddedInSettings)
{
    if (!runsHere(QStringLiteral("ProviderFromSettingsWindow."
                                 "aTeammateMadeBeforeAnyProviderAnswersThroughTheOneAddedInSettings"),
                  230000))
        return;

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(gateway);
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::withoutModelProviders())
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("provider-later@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The first agent, made while the server has no provider.
    ASSERT_TRUE(running.openWorkspace());
    QLineEdit *name = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (name = newest<QLineEdit>(window, QStringLiteral("first-agent-name"))) && name->isVisible();
    }));
    QTest::keyClicks(name, QStringLiteral("Scout"));
    QTest::mouseClick(newest<QPushButton>(window, QStringLiteral("first-agent-create")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            return live->fleet().bots.size() == 1 &&
                   live->fleet().bots.first().name == QStringLiteral("Scout") &&
                   newest(window, QStringLiteral("composer-field"));
        },
        20s));
    const QString thread = live->fleet().bots.first().threadId;

    // Its answer says where in this window a provider is added, not which variable to set.
    say(window, QStringLiteral("Hello?"));
    ASSERT_TRUE(waitUntil([&] { return hasBotText(live, thread, setupSentence); }, 20s))
        << "the teammate did not say where to add a provider";
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); }, 20s));
    WindowShots::shootLightAndDark(window, QStringLiteral("1-no-provider"));

    // Settings → Account → Model providers: an OpenAI-compatible provider, added as a person adds one.
    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    settings->resize(760, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    // The Engines tab says the same of each provider: where in this window its key goes.
    QTabWidget *tabs = settings->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QStringLiteral("Engines"))
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
    }
    QLabel *openaiReason = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget *row = newest(settings, QStringLiteral("engine-row-openai"));
            openaiReason = row ? row->findChild<QLabel *>(QStringLiteral("engine-message")) : nullptr;
            return openaiReason && openaiReason->isVisible();
        },
        20s));
    EXPECT_EQ(openaiReason->text(),
              QStringLiteral(
                  "Add a key for the OpenAI-format API in Settings \u2192 Account \u2192 Model providers."));
    WindowShots::shootLightAndDark(settings, QStringLiteral("2-engines"));
    settings->tabs()->setCurrentWidget(settings->accountView());
    TarselMac::ModelProvidersSectionView *section = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (section = settings->findChild<TarselMac::ModelProvidersSectionView *>()); }));
    auto *scroll = settings->accountView()->findChild<QScrollArea *>();
    QToolButton *addToggle = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (addToggle =
                        named<QToolButton>(section, QStringLiteral("Add an OpenAI-compatible provider")));
        },
        20s));
    press(addToggle, scroll);
    QLineEdit *providerName = nullptr;
    QLineEdit *baseUrl = nullptr;
    QLineEdit *models = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        providerName = named<QLineEdit>(section, QStringLiteral("Name"));
        baseUrl = named<QLineEdit>(section, QStringLiteral("Base URL"));
        models = named<QLineEdit>(section, QStringLiteral("Models"));
        return providerName && baseUrl && models;
    }));
    QTest::keyClicks(providerName, QStringLiteral("Gateway"));
    QTest::keyClicks(baseUrl, provider.origin() + QStringLiteral("/v1"));
    QTest::keyClicks(models, QStringLiteral("gw-1"));
    QPushButton *add = named<QPushButton>(section, QStringLiteral("Add provider"));
    ASSERT_TRUE(add);
    press(add, scroll);
    auto *message = section->findChild<QLabel *>(QStringLiteral("native-model-providers-message"));
    ASSERT_TRUE(message);
    ASSERT_TRUE(waitUntil([&] { return message->text() == QStringLiteral("Gateway added."); }, 20s))
        << message->text().toStdString();
    if (scroll)
        scroll->ensureWidgetVisible(message);
    WindowShots::shootLightAndDark(settings, QStringLiteral("3-provider-added"));
    settings->close();

    // The teammate, which had no engine of its own, is now on the provider just added, and says so: its
    // status line names the model, and its settings the engine, which can answer.
    QLabel *status = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget *header = newest(window, QStringLiteral("conversation-header"));
            status = header ? header->findChild<QLabel *>(QStringLiteral("status")) : nullptr;
            return status && status->text() == QStringLiteral("Ready \u00B7 gw-1");
        },
        20s))
        << (status ? status->text().toStdString() : std::string("no status line"));
    QPushButton *openSettings = newest<QPushButton>(window, QStringLiteral("native-bot-settings"));
    ASSERT_TRUE(openSettings);
    QTest::mouseClick(openSettings, Qt::LeftButton);
    QComboBox *engine = nullptr;
    QComboBox *model = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            engine = newest<QComboBox>(window, QStringLiteral("settings-engine"));
            model = newest<QComboBox>(window, QStringLiteral("settings-model"));
            return engine && model && engine->currentText() == QStringLiteral("Gateway") &&
                   model->currentText() == QStringLiteral("gw-1");
        },
        20s))
        << (engine ? engine->currentText().toStdString() : std::string("no engine picker"));
    for (int i = 0; i < engine->count(); ++i)
        EXPECT_NE(engine->itemText(i), QStringLiteral("Gateway (unavailable)"));
    QWidget *sheet = engine->window();
    WindowShots::shootLightAndDark(sheet, QStringLiteral("4-teammate-on-the-added-provider"));
    QTest::mouseClick(newest<QPushButton>(sheet, QStringLiteral("settings-cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !newest(window, QStringLiteral("settings-engine")); }));

    // The same teammate, untouched in its own settings, now answers through the provider just added.
    const qsizetype chatsBefore = provider.requests().size();
    say(window, QStringLiteral("And now?"));
    ASSERT_TRUE(waitUntil([&] { return hasBotText(live, thread, gatewayReply); }, 30s))
        << "the teammate did not answer through the provider added in Settings";
    ASSERT_GT(provider.requests().size(), chatsBefore);
    // The conversation the model continues holds the person's lines, not the server's sentence.
    const nlohmann::json chat =
        nlohmann::json::parse(provider.lastRequest().body.toStdString(), nullptr, false);
    ASSERT_TRUE(chat.is_object() && chat.contains("messages"));
    QStringList turns;
    for (const nlohmann::json &m : chat["messages"]) {
        if (m.value("role", std::string()) != "system")
            turns << QString::fromStdString(
                m.value("role", std::string()) + ": " +
                (m["content"].is_string() ? m["content"].get<std::string>() : ""));
    }
    EXPECT_EQ(turns, (QStringList{QStringLiteral("user: Hello?"), QStringLiteral("user: And now?")}));
    EXPECT_EQ(QString::fromStdString(chat.value("model", std::string())), QStringLiteral("gw-1"));
    WindowShots::shootLightAndDark(window, QStringLiteral("5-answered"));
}
