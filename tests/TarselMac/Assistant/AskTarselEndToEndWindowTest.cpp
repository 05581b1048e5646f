// Ask Tarsel in the whole application on its own local server (whose Drive is a folder of its data folder),
// the server's engine answering through a scripted provider on loopback, in a private Secret Service, used as
// a person would: a new account opens on "Set up encrypted history"; a recovery key made in Settings and
// confirmed unlocks the conversation; messages are answered from a bounded context and stored encrypted
// here and on the server; a failed reply is asked for again; an overlong draft is refused; a voice draft
// from a nearby board is sent and its reply handed back; a second computer restores from the code and
// answers the same message, and the branches are chosen in the picker; forgetting the key locks Ask again.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Assistant/NativeAssistantConversationView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationModel.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "support/AssistantDriveDevice.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

using namespace WholeApplication;
using namespace std::chrono_literals;
using State = TarselMacCore::NativeAssistantConversationModel::State;
using TestSupport::waitUntil;

namespace {

const QString firstMessage = QStringLiteral("Plan the zebra-lantern picnic for Saturday");
const QString noReplyNotice =
    QStringLiteral("Tarsel did not return a reply. Your message is synced. Retrying "
                   "sends it to the provider again and may incur another charge.");

// The provider behind the server's engine: every chat request is kept; each is answered "Answer N" (N
// counting the answers), or refused with a 500 while `failing`.
struct ScriptedAssistantProvider {
    struct Request {
        QString model;
        QStringList roles;
        QStringList texts;
    };
    QList<Request> requests;
    QStringList answers;
    bool failing = false;

    TestSupport::ScriptedReply operator()(const TestSupport::RecordedRequest &request)
    {
        if (request.path().endsWith("/models"))
            return TestSupport::ScriptedReply::json(200, R"({"object":"list","data":[{"id":"m-one"}]})");
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        Request seen;
        if (body.is_object())
            seen.model = QString::fromStdString(body.value("model", ""));
        if (body.is_object() && body.contains("messages") && body["messages"].is_array()) {
            for (const nlohmann::json &message : body["messages"]) {
                const std::string role = message.value("role", "");
                if (role != "user" && role != "assistant")
                    continue;
                seen.roles << QString::fromStdString(role);
                seen.texts << textOf(message.value("content", nlohmann::json()));
            }
        }
        requests << seen;
        if (failing)
            return TestSupport::ScriptedReply::json(500, R"({"error":{"message":"scripted outage"}})");
        answers << QStringLiteral("Answer %1").arg(answers.size() + 1);
        return TestSupport::ScriptedReply::stream(
            {{EndToEnd::chatEvent({{"content", answers.last().toStdString()}})}, {"data: [DONE]\n\n"}});
    }

    // A message's content, as one string or as text parts.
    static QString textOf(const nlohmann::json &content)
    {
        if (content.is_string())
            return QString::fromStdString(content.get<std::string>());
        QString text;
        if (content.is_array()) {
            for (const nlohmann::json &part : content)
                if (part.is_object() && part.value("type", "") == "text")
                    text += QString::fromStdString(part.value("text", ""));
        }
        return text;
    }
};

QString shownLabel(QWidget *root, const QString &objectName)
{
    const QList<QLabel *> all = root->findChildren<QLabel *>(objectName);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->isVisible())
            return (*it)->text();
    }
    return {};
}

// Every file under `folder`, and whether any of them holds `needle`.
struct FolderScan {
    int files = 0;
    QStringList holding;
};

FolderScan scan(const QString &folder, const QByteArray &needle)
{
    FolderScan found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++found.files;
        if (file.readAll().contains(needle))
            found.holding << path;
    }
    return found;
}

} // namespace

TEST(AskTarselEndToEndWindow, fromTheRecoveryKeyThroughBranchesOfTwoComputersToForgettingIt)
{
    if (!runsHere(
            QStringLiteral(
                "AskTarselEndToEndWindow.fromTheRecoveryKeyThroughBranchesOfTwoComputersToForgettingIt"),
            300000))
        return;

    auto script = std::make_shared<ScriptedAssistantProvider>();
    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler([script](const TestSupport::RecordedRequest &request) { return (*script)(request); });
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    environment.insert(QStringLiteral("ZUV_OPENAI_MODELS"), QStringLiteral("m-one"));
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("ask@example.test")));
    QMainWindow *window = running.window;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const TarselMacCore::ZerezuvAccount account = *running.app->live()->account();

    // A new account opens on Ask Tarsel, which asks for a recovery key first.
    TarselMac::NativeAssistantConversationView *ask = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            ask = window->findChild<TarselMac::NativeAssistantConversationView *>();
            return ask && ask->isVisible() && ask->model()->state() == State::recoveryKeyMissing;
        },
        30s));
    QApplication::processEvents();
    EXPECT_EQ(shownLabel(ask, QStringLiteral("emptyState.title")),
              QStringLiteral("Set up encrypted history"));
    shoot(window, QStringLiteral("1-set-up-encrypted-history"));

    // Settings, Account: a recovery key is created; its code re-entered with a trailing space and Return.
    QAbstractButton *openSettings = named(window, QStringLiteral("Open Settings"));
    ASSERT_TRUE(openSettings);
    QTest::mouseClick(openSettings, Qt::LeftButton);
    TarselMac::SettingsWindow *settings = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (settings = running.app->settingsWindow()) && settings->isVisible(); }));
    settings->resize(760, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    const auto openAccountTab = [&] {
        auto *tabs = settings->findChild<QTabWidget *>(QStringLiteral("settings.tabs"));
        ASSERT_TRUE(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == u"Account")
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        }
        ASSERT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Account"));
    };
    const auto scrollTo = [&](QWidget *widget) {
        if (auto *scroll = settings->findChild<QScrollArea *>(QStringLiteral("settings.account.scroll")))
            scroll->ensureWidgetVisible(widget, 20, 120);
        QApplication::processEvents();
    };
    ASSERT_NO_FATAL_FAILURE(openAccountTab());
    QAbstractButton *create = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (create = named(settings, QStringLiteral("Create a recovery key"))) && create->isEnabled();
        },
        30s));
    scrollTo(create);
    QTest::mouseClick(create, Qt::LeftButton);
    // A screen reader finds the code by its name, which reads the code itself.
    QLabel *codeLabel = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QLabel *label : settings->findChildren<QLabel *>())
                if (label->isVisible() && label->accessibleName().startsWith(u"Recovery code "_qs))
                    codeLabel = label;
            return codeLabel && !codeLabel->text().isEmpty();
        },
        30s));
    const QString code = codeLabel->text();
    EXPECT_EQ(codeLabel->accessibleName(), u"Recovery code "_qs + code);
    auto *confirmation = named<QLineEdit>(settings, QStringLiteral("Re-enter the recovery code to confirm"));
    ASSERT_TRUE(confirmation);
    scrollTo(confirmation);
    shoot(settings, QStringLiteral("2-recovery-code"));
    QTest::mouseClick(confirmation, Qt::LeftButton);
    QTest::keyClicks(confirmation, code + u' ');
    QTest::keyClick(confirmation, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            return shownLabel(settings, QStringLiteral("assistant-recovery-key-message"))
                .startsWith(QStringLiteral("Recovery key saved on this computer. "));
        },
        30s))
        << shownLabel(settings, QStringLiteral("assistant-recovery-key-message")).toStdString();
    scrollTo(settings->findChild<QWidget *>(QStringLiteral("assistant-recovery-key-message")));
    shoot(settings, QStringLiteral("3-recovery-key-saved"));
    settings->close();

    // Back in Ask the history unlocks, with the account's provider and model.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return ask->model()->state() == State::ready; }, 60s))
        << int(ask->model()->state()) << " " << ask->model()->notice().value_or(QString()).toStdString();
    auto *field = named<QPlainTextEdit>(window, QStringLiteral("Message Tarsel"));
    ASSERT_TRUE(field);
    auto *providerPicker = named<QComboBox>(window, QStringLiteral("Provider"));
    auto *modelPicker = named<QComboBox>(window, QStringLiteral("Model"));
    ASSERT_TRUE(providerPicker && modelPicker);
    EXPECT_FALSE(providerPicker->currentText().isEmpty());
    EXPECT_FALSE(modelPicker->currentText().isEmpty());
    QApplication::processEvents();
    shoot(window, QStringLiteral("4-unlocked"));

    const auto rows = [&] {
        QStringList texts;
        QAbstractItemModel *model = ask->transcript()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0)
                         .data(TarselMacCore::NativeAssistantTranscriptModel::TextRole)
                         .toString();
        return texts;
    };
    const auto settled = [&] { return waitUntil([&] { return !ask->model()->isOperationRunning(); }, 60s); };
    const auto sendTyped = [&](const QString &text) {
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        return settled();
    };
    const auto notice = [&] { return shownLabel(ask, QStringLiteral("assistant-notice")); };

    // A message: the reply, and the conversation synced.
    ASSERT_TRUE(sendTyped(firstMessage));
    EXPECT_EQ(rows(), QStringList({firstMessage, script->answers.value(0)}));
    // This server keeps the encrypted history in its own folder: the notice says so, not Google Drive.
    EXPECT_EQ(notice(), QStringLiteral("Kept by this computer's Tarsel server."));
    EXPECT_EQ(shownLabel(ask, QStringLiteral("assistant-privacy")).left(52),
              QStringLiteral("This computer's Tarsel server keeps the encrypted ev"));
    EXPECT_EQ(script->requests.value(0).model, QStringLiteral("m-one")) << "the model picked";
    shoot(window, QStringLiteral("5-answered"));

    // More messages than a context holds: the provider sees at most the 16 newest of the branch.
    for (int i = 2; i <= 9; ++i)
        ASSERT_TRUE(sendTyped(QStringLiteral("Message number %1").arg(i)));
    ASSERT_EQ(rows().size(), 18);
    ASSERT_EQ(script->requests.size(), 9);
    for (const auto &request : script->requests)
        EXPECT_LE(request.texts.size(), 16) << request.texts.join(u" | ").toStdString();
    const ScriptedAssistantProvider::Request &ninth = script->requests.last();
    EXPECT_EQ(ninth.texts.size(), 16) << "17 records on the branch: the 16 newest go";
    EXPECT_EQ(ninth.texts.value(15), QStringLiteral("Message number 9"));
    EXPECT_FALSE(ninth.texts.contains(firstMessage)) << "the oldest record is left out";

    // The text is stored encrypted only: in no file of the server's Drive nor of this computer's history.
    const QString serverAssistant = running.data.filePath(QStringLiteral("server/assistant"));
    const QString localAssistant = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   QStringLiteral("/Tarsel/Assistant");
    for (const QString &folder : {serverAssistant, localAssistant}) {
        const FolderScan found = scan(folder, firstMessage.toUtf8());
        EXPECT_GT(found.files, 0) << folder.toStdString() << " holds nothing";
        EXPECT_EQ(found.holding, QStringList()) << "the first message in clear";
        EXPECT_EQ(scan(folder, "Message number 9").holding, QStringList()) << "the newest message in clear";
    }

    // The provider fails: the message stays, synced, with the way to ask again.
    script->failing = true;
    ASSERT_TRUE(sendTyped(QStringLiteral("Are you still there?")));
    EXPECT_EQ(notice(), noReplyNotice);
    EXPECT_EQ(rows().last(), QStringLiteral("Are you still there?"));
    QAbstractButton *retry = named(window, QStringLiteral("Retry reply"));
    ASSERT_TRUE(retry);
    shoot(window, QStringLiteral("6-no-reply"));
    script->failing = false;
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().last(), script->answers.last());
    EXPECT_EQ(script->requests.last().texts.last(), QStringLiteral("Are you still there?"));
    EXPECT_FALSE(named(window, QStringLiteral("Retry reply")));
    const int answered = rows().size();

    // A second computer restores the history from the code and catches up with this one.
    QTemporaryDir devices;
    const TestSupport::DriveDevice other(
        QStringLiteral(TARSEL_ASSISTANT_DRIVE_DEVICE),
        sourceDir() + QStringLiteral("/tests/support/with-secret-service.sh"),
        devices.filePath(QStringLiteral("other")), QByteArray::fromStdString(account.toJson().dump()));
    other.ok({QStringLiteral("restore")}, code.toUtf8());
    const nlohmann::json caughtUp = other.ok({QStringLiteral("sync")});
    ASSERT_EQ(TestSupport::jsonStrings(caughtUp.value("events", nlohmann::json())).size(), answered)
        << caughtUp.dump();

    // A draft of 16,385 bytes is refused until shortened.
    auto *send = named(window, QStringLiteral("Send to Tarsel"));
    ASSERT_TRUE(send);
    QApplication::clipboard()->setText(QStringLiteral("abcd ").repeated(3'277));
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(shownLabel(ask, QStringLiteral("assistant-message-limit")),
              QStringLiteral("Shorten this message by 1 byte to send (16 KB maximum)."));
    EXPECT_FALSE(send->isEnabled());
    shoot(window, QStringLiteral("7-too-long"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(shownLabel(ask, QStringLiteral("assistant-message-limit")).isEmpty());

    // A voice draft from a nearby board: taken into the composer, sent, and its reply handed back.
    QStringList heardBack;
    const std::optional<QString> draft = running.app->tarselOSLink()->enqueueLocalDraft(
        QStringLiteral("Add lanterns to the shopping list"), QStringLiteral("Kitchen board"),
        [&heardBack](const QString &reply) { heardBack << reply; });
    ASSERT_TRUE(draft);
    QAbstractButton *useDraft = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (useDraft = named(window, QStringLiteral("Use draft"))); }));
    shoot(window, QStringLiteral("8-voice-draft"));
    QTest::mouseClick(useDraft, Qt::LeftButton);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Add lanterns to the shopping list"));
    EXPECT_EQ(notice(), QStringLiteral(
                            "Voice text came from Kitchen board. Review it, then press Send to ask Tarsel."));
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().mid(answered),
              QStringList({QStringLiteral("Add lanterns to the shopping list"), script->answers.last()}));
    EXPECT_EQ(heardBack, QStringList{script->answers.last()}) << "the board hears the reply once";

    // The other computer answers the message it last saw, as this one did: two branches after a Sync.
    const QString theirs = other.append(QStringLiteral("Asked on the other computer"));
    ASSERT_FALSE(theirs.isEmpty());
    other.ok({QStringLiteral("sync")});
    QAbstractButton *sync = named(window, QStringLiteral("Sync"));
    ASSERT_TRUE(sync);
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_TRUE(settled());
    auto *picker = named<QComboBox>(window, QStringLiteral("Conversation branch"));
    ASSERT_TRUE(picker) << notice().toStdString();
    ASSERT_EQ(picker->count(), 3);
    const int theirsIndex = picker->findText(QStringLiteral("You: Asked on the other computer"));
    ASSERT_GT(theirsIndex, 0);
    EXPECT_GT(picker->findText(QStringLiteral("Tarsel: ") + script->answers.last()), 0);
    QApplication::processEvents();
    shoot(window, QStringLiteral("9-two-branches"));
    picker->setFocus();
    while (picker->currentIndex() != theirsIndex)
        QTest::keyClick(picker, picker->currentIndex() < theirsIndex ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] {
        return notice() == u"This branch is selected. Other device branches remain preserved.";
    })) << notice().toStdString();
    EXPECT_EQ(rows().last(), QStringLiteral("Asked on the other computer"));
    EXPECT_EQ(rows().size(), answered + 1) << "the other computer's branch: what both saw, then its message";
    shoot(window, QStringLiteral("10-branch-chosen"));

    // Settings again: "Forget key" removes it here, and Ask is back at its start.
    QAction *settingsCommand = window->findChild<QAction *>(QStringLiteral("menu.settings"));
    ASSERT_TRUE(settingsCommand);
    settingsCommand->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return (settings = running.app->settingsWindow()) && settings->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(openAccountTab());
    QAbstractButton *forget = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (forget = named(settings, QStringLiteral("Forget this computer's recovery key"))) &&
                   forget->isEnabled();
        },
        30s));
    scrollTo(forget);
    QTest::mouseClick(forget, Qt::LeftButton);
    QMessageBox *question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        question = settings->findChild<QMessageBox *>(QStringLiteral("assistant-recovery-forget-confirm"));
        return question && question->isVisible();
    }));
    shoot(question, QStringLiteral("11-forget-question"));
    QAbstractButton *confirm = named(question, QStringLiteral("Forget key"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            return shownLabel(settings, QStringLiteral("assistant-recovery-key-message")) ==
                   u"Recovery key removed from this computer. Keep your recovery code to restore it later.";
        },
        30s))
        << shownLabel(settings, QStringLiteral("assistant-recovery-key-message")).toStdString();
    shoot(settings, QStringLiteral("12-key-forgotten"));
    settings->close();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return ask->model()->state() == State::recoveryKeyMissing; }, 30s));
    QApplication::processEvents();
    EXPECT_EQ(shownLabel(ask, QStringLiteral("emptyState.title")),
              QStringLiteral("Set up encrypted history"));
    EXPECT_FALSE(field->isVisible());
    shoot(window, QStringLiteral("13-set-up-again"));
}
