// "Found on this computer" in a real window, end to end against the real local server: fake engines on PATH
// (a Node script that records how it was run and prints its reply in pieces) are found with their version
// and sign-in state; "Use" hands Claude Code to the server ("now runs from …", then "Ready"); a teammate
// switched to it through the teammate settings client answers in growing pieces, run without permission
// flags or the server's secrets; and another account's "Use" gets the owner sentence in red.
#include "../AccessibleTree.h"
#include "TarselMacCore/EndToEnd/LocalServerProcess.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/FoundOnThisComputerView.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/ReplyReaders.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using EndToEnd::LocalServerProcess;
using TestSupport::waitUntil;

namespace {

void shoot(QWidget &window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("FoundOnThisComputer"));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("FoundOnThisComputer/") + name + u".png"_qs)));
}

// The block over a providers section of one account, in a window of its own.
struct Block {
    std::shared_ptr<SessionRoot> root;
    QWidget window;
    NativeModelProvidersSection *section;
    FoundOnThisComputer *found;
    FoundOnThisComputerView *view;

    explicit Block(const ZerezuvAccount &account)
        : root(std::make_shared<SessionRoot>(account))
    {
        section = new NativeModelProvidersSection(
            ModelProvidersConnection{account, SessionRoot::modelProviders(root)}, &window);
        auto engines = SessionRoot::engineInstances(root);
        found = new FoundOnThisComputer(
            section, [engines](const ZerezuvAccount &) { return engines; },
            &MachineProviderDetector::forThisProcess, section);
        view = new FoundOnThisComputerView(found, &window);
        (new QVBoxLayout(&window))->addWidget(view);
        QObject::connect(view, &FoundOnThisComputerView::visibilityChanged, section,
                         [s = section](bool shown) { shown ? s->shown() : s->hidden(); });
        window.resize(640, 360);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget *row(const char *kind) const
    {
        return view->findChild<QWidget *>(QStringLiteral("native-found-engine-") + QLatin1String(kind));
    }
    QString text(const QString &name) const
    {
        auto *label = view->findChild<QLabel *>(name);
        return label && label->isVisible() ? label->text() : QString();
    }
};

// A sign-up hashes the password with scrypt (128 MiB): most of a second on a quiet machine, 8 s measured on
// one whose processors were all busy, where two sign-ups and the requests between them outran the usual
// 10 s bound. The bound is only there to end a test whose server never answers.
constexpr std::chrono::seconds signUpLimit{60};

ZerezuvAccount signUp(const LocalServerProcess &server, const QString &email)
{
    return TestSupport::runTask(SignInClient::signIn(server.origin(), email,
                                                     QStringLiteral("correct horse battery staple"),
                                                     SignInClient::SignInMode::signUp),
                                signUpLimit);
}

nlohmann::json sendJson(const TransportCore &core, const QByteArray &method, const QString &path,
                        const std::optional<nlohmann::json> &body = std::nullopt)
{
    return TestSupport::runTask(core.send<nlohmann::json>(core.request(method, path, {}, body),
                                                          [](const nlohmann::json &json) { return json; }));
}

} // namespace

TEST(FoundOnThisComputerWindow, FakeEnginesFoundUsedAndAnsweringATeammate)
{
    ASSERT_TRUE(LocalServerProcess::available()) << LocalServerProcess::unavailableReason();
    // Two fake engines in a folder on PATH; the record of a run lands beside them.
    // A long folder name, so that the engine's detail line is drawn shortened.
    QTemporaryDir engines(QDir::tempPath() +
                          u"/engines-found-on-this-computer-in-a-folder-with-a-long-name-XXXXXX"_qs);
    for (const char *name : {"claude", "codex"}) {
        const QString program = engines.filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TARSEL_SOURCE_DIR "/server/test/fixtures/fakeCliEngine.cjs"),
                                program));
        QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
    }
    const QString claudePath = engines.filePath(QStringLiteral("claude"));
    qputenv("PATH", engines.path().toUtf8() + ':' + qgetenv("PATH"));
    qputenv("XAI_API_KEY", "xai-never-read");

    LocalServerProcess server;
    QList<QPair<QString, QString>> environment = EndToEnd::withoutModelProviders();
    environment << qMakePair(QStringLiteral("COMPOSIO_API_KEY"), QStringLiteral("composio-secret"))
                << qMakePair(QStringLiteral("PELLURY_PASSPHRASE"), QStringLiteral("pellury-secret"));
    const QString failure = server.startFresh(environment);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount owner = signUp(server, QStringLiteral("found-owner@example.test"));

    Block block(owner);
    ASSERT_TRUE(
        waitUntil([&] { return block.row("claude") && block.row("codex"); }, std::chrono::seconds(20)));
    auto *detail = block.row("claude")->findChild<QLabel *>(QStringLiteral("native-found-engine-detail"));
    const QString wholeDetail =
        QStringLiteral("9.9.9 (Fake Engine) \u00B7 not signed in \u00B7 ") + claudePath;
    EXPECT_EQ(detail->toolTip(), wholeDetail);
    // The drawing is shortened in the middle; a screen reader reads the whole detail, never the cut one.
    ASSERT_NE(detail->text(), wholeDetail) << "the folder's name is long enough to be shortened";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(detail)->text(QAccessible::Name), wholeDetail);
    EXPECT_TRUE(
        block.text(QStringLiteral("native-found-keys")).startsWith(u"Keys set in your shell: XAI_API_KEY"));
    EXPECT_TRUE(AccessibleTree::problems(&block.window).isEmpty())
        << AccessibleTree::problems(&block.window).join(u'\n').toStdString();
    shoot(block.window, QStringLiteral("found"));

    auto *use = block.row("claude")->findChild<QPushButton *>(QStringLiteral("native-found-engine-use"));
    ASSERT_TRUE(use);
    EXPECT_EQ(use->accessibleName(), QStringLiteral("Use Claude Code"));
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !block.text(QStringLiteral("native-found-message")).isEmpty(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(block.text(QStringLiteral("native-found-message")),
              QStringLiteral("Claude Code now runs from ") + claudePath +
                  QStringLiteral(". Pick it in any agent's model picker."));
    ASSERT_TRUE(waitUntil([&] {
        auto *ready =
            block.row("claude")
                ? block.row("claude")->findChild<QLabel *>(QStringLiteral("native-found-engine-ready"))
                : nullptr;
        return ready && ready->isVisible() && ready->text() == QLatin1String("Ready");
    }));
    shoot(block.window, QStringLiteral("used"));

    // A teammate switched to it answers through the program, in growing pieces.
    const TarselTransport transport(owner);
    const nlohmann::json created =
        sendJson(transport.core(), "POST", QStringLiteral("/api/bots"), nlohmann::json::object());
    const QString botId = QString::fromStdString(created["bot"]["id"].get<std::string>());
    const QString threadId = QString::fromStdString(created["bot"]["threadId"].get<std::string>());
    const ZuzodozizOrir::Bot switched = TestSupport::runTask(transport.botSettings().updateBot(
        botId, {{"modelSelection", {{"instanceId", "claude"}, {"model", "default"}}}}));
    EXPECT_EQ(switched.modelSelection.instanceId, QStringLiteral("claude"));

    QNetworkAccessManager network;
    QNetworkRequest streamRequest(QUrl(server.origin() + QStringLiteral("/api/events")));
    streamRequest.setRawHeader("Accept", "text/event-stream");
    streamRequest.setRawHeader("Origin", server.origin().toUtf8());
    streamRequest.setRawHeader("Cookie", owner.cookieName.toUtf8() + '=' + owner.cookieValue.toUtf8());
    QNetworkReply *stream = network.get(streamRequest);
    QByteArray streamed;
    QObject::connect(stream, &QNetworkReply::readyRead, [&] { streamed += stream->readAll(); });
    ASSERT_TRUE(waitUntil([&] { return streamed.contains("\"hello\""); }));
    sendJson(
        transport.core(), "POST", QStringLiteral("/api/bots/%1/messages").arg(botId),
        nlohmann::json{{"text", "Say hello."},
                       {"clientIntentId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});
    const std::string finalText = "Héllo from the fake engine.";
    QStringList texts;
    ASSERT_TRUE(waitUntil(
        [&] {
            texts.clear();
            for (const QByteArray &line : streamed.split('\n')) {
                if (!line.startsWith("data: "))
                    continue;
                const nlohmann::json frame = nlohmann::json::parse(line.mid(6).toStdString(), nullptr, false);
                if (!frame.is_object() || frame.value("threadId", "") != threadId.toStdString() ||
                    !frame.contains("message"))
                    continue;
                const nlohmann::json &message = frame["message"];
                if (message.value("role", "") != "bot" || !message.contains("text"))
                    continue;
                const QString text = QString::fromStdString(message["text"].get<std::string>());
                if (texts.isEmpty() || texts.last() != text)
                    texts << text;
            }
            return !texts.isEmpty() && texts.last() == QString::fromStdString(finalText);
        },
        std::chrono::seconds(20)));
    stream->abort();
    // The greeting lines come first; the reply's own texts grow to the last.
    QStringList reply;
    for (const QString &text : texts) {
        if (QString::fromStdString(finalText).startsWith(text))
            reply << text;
    }
    EXPECT_GE(reply.size(), 3) << texts.join(u" | ").toStdString();

    QFile recordFile(engines.filePath(QStringLiteral("record.json")));
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const nlohmann::json record = nlohmann::json::parse(recordFile.readAll().toStdString());
    EXPECT_EQ(record["args"], nlohmann::json::array({"-p"}));
    for (const char *secret : {"OPENAI_API_KEY", "COMPOSIO_API_KEY", "PELLURY_PASSPHRASE"})
        EXPECT_FALSE(record["env"].contains(secret)) << secret;
    for (const auto &argument : record["args"])
        EXPECT_EQ(argument.get<std::string>().find("dangerously"), std::string::npos);

    // Another account of the same server may not change its engines.
    const ZerezuvAccount other = signUp(server, QStringLiteral("found-other@example.test"));
    Block second(other);
    ASSERT_TRUE(waitUntil([&] { return second.row("codex") != nullptr; }, std::chrono::seconds(20)));
    QTest::mouseClick(
        second.row("codex")->findChild<QPushButton *>(QStringLiteral("native-found-engine-use")),
        Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !second.text(QStringLiteral("native-found-message")).isEmpty(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(second.text(QStringLiteral("native-found-message")),
              QStringLiteral("Only this server's owner can change its model providers."));
    EXPECT_TRUE(second.view->findChild<QLabel *>(QStringLiteral("native-found-message"))
                    ->styleSheet()
                    .contains(TarselAppearance::errorInk().resolve(second.view).name()));
    shoot(second.window, QStringLiteral("not-owner"));
}
