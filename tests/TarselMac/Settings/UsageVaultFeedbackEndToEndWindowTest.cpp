// Usage, feedback and the vault in the whole application on its own local server: a scripted provider that
// reports token usage, a price for its model in the server's data folder and a vault passphrase. After turns
// of three teammates (two in tasks, one in its own conversation) the Usage section shows their turns, tokens
// and costs; a request and a bug report sent from the form are listed as "Open", and a vote counts 1, then 2
// once a second account votes; a file backed up from the file dialog is restored twice into an empty folder
// with the same bytes, a small Takeout tree is imported, the second account reads the owner-only sentence,
// and during a 256 MiB backup the event stream and the teammate list keep answering within 100 ms.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Settings/FeedbackSettingsSection.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/UsageSettingsSection.h"
#include "TarselMac/Settings/VaultSection.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/TransportFailure.h"
#include "TarselMacCore/Usage/UsageModel.h"
#include "TarselMacCore/Vault/VaultClient.h"
#include "TarselMacCore/Vault/VaultModel.h"
#include "support/TestHttpServer.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

using namespace WholeApplication;
using nlohmann::json;
using TarselMacCore::ZerezuvAccount;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

constexpr qint64 inputTokens = 1200;
constexpr qint64 outputTokens = 300;

// Every turn: one sentence, then the usage the provider reports for it.
TestSupport::ScriptedReply reportingUsage(const TestSupport::RecordedRequest &)
{
    const json usage = {{"choices", json::array()},
                        {"usage", {{"prompt_tokens", inputTokens}, {"completion_tokens", outputTokens}}}};
    return TestSupport::ScriptedReply::stream(
        {{EndToEnd::chatEvent({{"content", "Done."}}), 0},
         {"data: " + QByteArray::fromStdString(usage.dump()) + "\n\n", 0},
         {"data: [DONE]\n\n", 0}});
}

// The test's own requests to the server, signed in as `account`.
json call(const ZerezuvAccount &account, const QByteArray &method, const QString &path,
          std::optional<json> body = std::nullopt)
{
    const TarselMacCore::TarselTransport api(account);
    auto task = api.core().sendJson(api.core().request(method, path, {}, body));
    try {
        return runTask(std::move(task), std::chrono::seconds(20));
    } catch (...) {
        const auto failure = TarselMacCore::TransportFailure::current();
        ADD_FAILURE() << method.toStdString() << ' ' << path.toStdString() << " failed: "
                      << (failure ? QString::number(failure->status).toStdString() + ' ' +
                                        failure->message.value_or(QString()).toStdString()
                                  : std::string("not a transport failure"));
        throw;
    }
}

// The turns the server counted over all of the account's conversations: the teammates' own and their tasks.
qint64 settledTurns(const ZerezuvAccount &account)
{
    qint64 turns = 0;
    const json bots = call(account, "GET", QStringLiteral("/api/bots")).value("bots", json::array());
    for (const json &bot : bots) {
        if (bot.contains("usage"))
            turns += bot["usage"].value("turns", 0);
        for (const json &task : bot.value("tasks", json::array())) {
            if (task.contains("usage"))
                turns += task["usage"].value("turns", 0);
        }
    }
    return turns;
}

// Turns of `botId` in a task of its own, or in its own conversation without a title; waits until the server
// has settled each.
void turnInTask(const ZerezuvAccount &account, const QString &botId, const QString &title, int turns)
{
    const qint64 before = settledTurns(account);
    if (!title.isEmpty())
        call(account, "POST", QStringLiteral("/api/bots/%1/tasks").arg(botId),
             json{{"title", title.toStdString()}});
    for (int turn = 0; turn < turns; ++turn) {
        const QString intent = QUuid::createUuid().toString(QUuid::WithoutBraces);
        call(account, "POST", QStringLiteral("/api/bots/%1/messages").arg(botId),
             json{{"text", "Please do it"}, {"clientIntentId", intent.toStdString()}});
        ASSERT_TRUE(
            waitUntil([&] { return settledTurns(account) == before + turn + 1; }, std::chrono::seconds(30)))
            << "turn " << turn + 1 << " of " << botId.toStdString() << " never settled";
    }
}

// Answers the next file dialog as a person does: goes to the folder that holds `path`, types its last name
// and presses Return. (A whole path typed from "/" races the dialog's own moves from folder to folder, and
// can leave it choosing another folder.) `accept` receives the accept button's text.
void answerFileDialog(const QString &path, QString *accept)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, accept] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
            for (QAbstractButton *button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    *accept = button->text();
            }
        }
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QFileInfo chosen(path);
        if (!name) {
            ADD_FAILURE() << "the file dialog has no name field";
            dialog->reject();
            return;
        }
        dialog->setDirectory(chosen.absolutePath());
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClicks(name, chosen.fileName());
        if (name->text() != chosen.fileName()) {
            ADD_FAILURE() << "the name field reads " << name->text().toStdString();
            dialog->reject();
            return;
        }
        QTest::keyClick(name, Qt::Key_Return);
        // A completion list still open takes the first Return.
        if (dialog->isVisible())
            QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start();
}

QString shown(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(name));
    return label && label->isVisible() ? label->text() : QString();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One GET on a fresh loopback connection of its own, timed from the connection to the end of the answer, or
// to the first read that holds `until` (an event stream never ends); -1 when it fails or takes over 5 s.
// Plain blocking sockets on the caller's thread: the probe measures the server, not this process's event
// loop.
qint64 timedGet(quint16 port, const std::string &path, const std::string &cookie,
                const std::string &until = {})
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    timeval limit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    clock.start();
    qint64 elapsed = -1;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                                    "\r\nConnection: close\r\n\r\n";
        if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            std::string answer;
            char buffer[16384];
            for (;;) {
                const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
                if (got < 0)
                    break; // the time limit, or a failure
                answer.append(buffer, size_t(got));
                const bool whole = got == 0;
                if ((until.empty() && whole) || (!until.empty() && answer.find(until) != std::string::npos)) {
                    if (answer.rfind("HTTP/1.1 200", 0) == 0)
                        elapsed = clock.elapsed();
                    break;
                }
                if (whole)
                    break;
            }
        }
    }
    ::close(socket);
    return elapsed;
}

// Scrolls the nearest scroll area around `widget` until it shows, as a person scrolls to a control.
void reveal(QWidget *widget)
{
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            area->ensureWidgetVisible(widget);
            return;
        }
    }
}

template <typename T = QWidget> T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

} // namespace

TEST(UsageVaultFeedbackEndToEnd, usageFeedbackAndTheVaultOnTheLocalServer)
{
    if (!runsHere(QStringLiteral("UsageVaultFeedbackEndToEnd.usageFeedbackAndTheVaultOnTheLocalServer"),
                  290000))
        return;

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(&reportingUsage);
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    environment.insert(QStringLiteral("ZUV_OPENAI_MODELS"), QStringLiteral("m-priced"));
    environment.insert(QStringLiteral("PELLURY_PASSPHRASE"), QStringLiteral("correct horse battery vault"));
    Running running(environment, [](const QString &serverData) {
        // $1,000 per million input tokens and $2,000 per million output tokens: $1.80 a turn.
        ASSERT_TRUE(
            write(serverData + QStringLiteral("/model-prices.json"),
                  R"({"models": {"m-priced": {"inputPerMillion": 1000, "outputPerMillion": 2000}}})"));
    });
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("owner@example.test")));
    TarselMacCore::LiveSessionModel *live = running.app->live();
    const ZerezuvAccount owner = *live->account();

    // Three teammates: one turn of the first, two of the second, each in a task, and one of the third in
    // its own conversation, as a teammate that is only ever talked to has.
    call(owner, "POST", QStringLiteral("/api/bots"), json::object());
    call(owner, "POST", QStringLiteral("/api/bots"), json::object());
    call(owner, "POST", QStringLiteral("/api/bots"), json::object());
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 3; }, std::chrono::seconds(20)));
    const QString first = live->fleet().bots.at(0).id;
    const QString second = live->fleet().bots.at(1).id;
    const QString third = live->fleet().bots.at(2).id;
    turnInTask(owner, first, QStringLiteral("Write the report"), 1);
    turnInTask(owner, second, QStringLiteral("Plan the week"), 2);
    turnInTask(owner, third, QString(), 1);
    if (HasFatalFailure())
        return;

    // Settings → Account: the Usage section, refreshed as a person would once the turns are done.
    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    settings->resize(760, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // The tab's Usage section comes once the account's stores have loaded.
    TarselMac::UsageSettingsSection *usage = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (usage = settings->findChild<TarselMac::UsageSettingsSection *>()); },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return child(usage, QStringLiteral("native-usage-refresh")) != nullptr; },
                          std::chrono::seconds(20)));
    auto *refresh = child<QToolButton>(usage, QStringLiteral("native-usage-refresh"));
    reveal(usage);
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *figures = child(usage, QStringLiteral("native-usage-figures"));
            return figures && figures->accessibleName() ==
                                  QStringLiteral("Settled turns 4, Total tokens 6k, Reported cost $7.20");
        },
        std::chrono::seconds(20)))
        << "figures: "
        << (child(usage, u"native-usage-figures"_qs)
                ? child(usage, u"native-usage-figures"_qs)->accessibleName()
                : QStringLiteral("none"))
               .toStdString();
    EXPECT_EQ(shown(usage, "native-usage-caption"), QStringLiteral("Cost is billed to your API key."));
    const struct {
        QString bot;
        QString tokens;
        QString cost;
    } rows[] = {{first, QStringLiteral("1.5k"), QStringLiteral("$1.80")},
                {second, QStringLiteral("3k"), QStringLiteral("$3.60")},
                {third, QStringLiteral("1.5k"), QStringLiteral("$1.80")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.bot.toStdString());
        EXPECT_EQ(shown(usage, ("native-usage-tokens-" + row.bot.toStdString()).c_str()), row.tokens);
        EXPECT_EQ(shown(usage, ("native-usage-cost-" + row.bot.toStdString()).c_str()), row.cost);
    }
    EXPECT_EQ(shown(usage, "native-usage-total-cost"), QStringLiteral("$7.20"));
    shoot(settings, QStringLiteral("UsageVaultFeedbackEndToEnd-usage"));

    // Feedback: a request, then a bug report, both listed under "What you sent" as open.
    TarselMac::FeedbackSettingsSection *feedback = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (feedback = settings->findChild<TarselMac::FeedbackSettingsSection *>()); },
                  std::chrono::seconds(20)));
    auto *title = child<QLineEdit>(feedback, QStringLiteral("feedback-title"));
    auto *body = child<QPlainTextEdit>(feedback, QStringLiteral("feedback-body"));
    auto *send = child<QPushButton>(feedback, QStringLiteral("native-feedback-send"));
    const auto sendDraft = [&](const QString &heading, const QString &text) {
        reveal(title);
        title->setFocus();
        QTest::keyClicks(title, heading);
        body->setFocus();
        QTest::keyClicks(body, text);
        EXPECT_TRUE(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
    };
    const auto mineNames = [&] {
        QStringList names;
        for (QWidget *row : feedback->findChildren<QWidget *>()) {
            if (row->objectName().startsWith(u"native-feedback-item-") && !qobject_cast<QLabel *>(row) &&
                row->isVisible())
                names << row->accessibleName();
        }
        names.sort();
        return names;
    };
    sendDraft(QStringLiteral("Dark mode"), QStringLiteral("Easier on the eyes at night."));
    ASSERT_TRUE(waitUntil([&] { return mineNames().size() == 1; }, std::chrono::seconds(20)));
    QTest::mouseClick(child<QPushButton>(feedback, QStringLiteral("native-feedback-kind-1")), Qt::LeftButton);
    sendDraft(QStringLiteral("Crash on start"), QStringLiteral("It quits before the window shows."));
    ASSERT_TRUE(waitUntil([&] { return mineNames().size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(mineNames(), (QStringList{QStringLiteral("Bug report: Crash on start, Open"),
                                        QStringLiteral("Feature request: Dark mode, Open")}));

    // The public list shows the request (not the bug) once reloaded with "Top"; a vote counts 1.
    auto *top = child<QPushButton>(feedback, QStringLiteral("native-feedback-sort-0"));
    const auto voteButton = [&]() -> QPushButton * {
        for (QPushButton *button : feedback->findChildren<QPushButton *>()) {
            if (button->objectName().startsWith(u"native-feedback-vote-") && button->isVisible())
                return button;
        }
        return nullptr;
    };
    // "Top" is the sort already chosen, and a chosen segment does nothing when pressed again: the list is
    // read again by choosing the other sort and then "Top".
    auto *recent = child<QPushButton>(feedback, QStringLiteral("native-feedback-sort-1"));
    reveal(recent);
    QTest::mouseClick(recent, Qt::LeftButton);
    reveal(top);
    QTest::mouseClick(top, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return voteButton() != nullptr; }, std::chrono::seconds(20)));
    QPushButton *vote = voteButton();
    const QString requestId = vote->objectName().mid(QStringLiteral("native-feedback-vote-").size());
    QStringList requestTexts;
    for (QLabel *label :
         child(feedback, u"native-feedback-request-"_qs + requestId)->findChildren<QLabel *>())
        requestTexts << label->text();
    EXPECT_TRUE(requestTexts.contains(QStringLiteral("Dark mode")))
        << requestTexts.join(u" | ").toStdString();
    EXPECT_EQ(vote->accessibleName(), QStringLiteral("Vote, 0 votes"));
    reveal(vote);
    QTest::mouseClick(vote, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vote->accessibleName() == QStringLiteral("Remove vote, 1 votes"); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(vote->text(), QStringLiteral("▲\n1"));
    shoot(settings, QStringLiteral("UsageVaultFeedbackEndToEnd-feedback"));

    // A second account of this server votes too; after a reload the count is 2.
    const ZerezuvAccount other =
        runTask(TarselMacCore::SignInClient::signIn(owner.origin, QStringLiteral("second@example.test"),
                                                    QStringLiteral("correct horse battery"),
                                                    TarselMacCore::SignInClient::SignInMode::signUp),
                std::chrono::seconds(20));
    const json counted = call(other, "POST", u"/api/feedback/"_qs + requestId + u"/vote"_qs);
    EXPECT_EQ(counted.value("votes", -1), 2);
    QTest::mouseClick(recent, Qt::LeftButton);
    QTest::mouseClick(top, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vote->accessibleName() == QStringLiteral("Remove vote, 2 votes"); },
                          std::chrono::seconds(20)));

    // Settings → Local server: the vault, unlocked by the server's passphrase.
    auto *tabs = child<QTabWidget>(settings, QStringLiteral("settings.tabs"));
    ASSERT_TRUE(tabs);
    int localServer = -1;
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) == u"Local server")
            localServer = index;
    }
    ASSERT_GE(localServer, 0);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(localServer).center());
    ASSERT_EQ(tabs->currentIndex(), localServer);
    auto *vault = settings->findChild<TarselMac::VaultSection *>();
    ASSERT_TRUE(vault);
    auto *backUp = child<QPushButton>(vault, QStringLiteral("vault-back-up"));
    ASSERT_TRUE(
        waitUntil([&] { return backUp->isVisible() && backUp->isEnabled(); }, std::chrono::seconds(30)))
        << "vault: " << shown(vault, "vault-message").toStdString()
        << shown(vault, "vault-status").toStdString();
    reveal(vault);

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QByteArray small("The vault keeps this line.\n");
    const QString a = files.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(write(a, small));
    const auto notice = [&] { return shown(vault, "vault-notice"); };
    const auto noticeBecomes = [&](const QString &expected, std::chrono::seconds limit) {
        const bool came = waitUntil([&] { return notice() == expected; }, limit);
        EXPECT_TRUE(came) << "notice: " << notice().toStdString() << "; wanted: " << expected.toStdString();
        return came;
    };

    QString accept;
    answerFileDialog(a, &accept);
    QTest::mouseClick(backUp, Qt::LeftButton);
    EXPECT_EQ(accept, QStringLiteral("Back up"));
    ASSERT_TRUE(noticeBecomes(QStringLiteral("Backed up a.txt (1 part)."), std::chrono::seconds(30)));
    auto *restore = child<QPushButton>(vault, QStringLiteral("vault-restore-0"));
    ASSERT_TRUE(
        waitUntil([&] { return restore->isVisible() && restore->isEnabled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(restore->accessibleName(), QStringLiteral("Restore a.txt"));

    // Restored twice into an empty folder: "a.txt", then "a (1).txt", each with the same bytes.
    const QString out = files.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("a (1).txt")}) {
        SCOPED_TRACE(name.toStdString());
        answerFileDialog(out, &accept);
        QTest::mouseClick(restore, Qt::LeftButton);
        EXPECT_EQ(accept, QStringLiteral("Choose folder"));
        ASSERT_TRUE(noticeBecomes(u"Restored to "_qs + out + u'/' + name + u'.', std::chrono::seconds(30)));
        EXPECT_EQ(contents(out + u'/' + name), small);
        ASSERT_TRUE(waitUntil([&] { return restore->isEnabled(); }, std::chrono::seconds(20)));
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("a (1).txt"), QStringLiteral("a.txt")}));

    // A small unpacked Takeout tree.
    const QString takeout = files.filePath(QStringLiteral("Takeout"));
    ASSERT_TRUE(write(takeout + QStringLiteral("/Drive/notes.txt"), "notes\n"));
    ASSERT_TRUE(write(takeout + QStringLiteral("/Mail/inbox.mbox"), "From a@example.test\n\nHello\n"));
    answerFileDialog(takeout, &accept);
    QTest::mouseClick(child<QPushButton>(vault, QStringLiteral("vault-takeout")), Qt::LeftButton);
    ASSERT_TRUE(
        noticeBecomes(QStringLiteral("Imported 2, 0 unchanged, 0 failed."), std::chrono::seconds(30)));
    shoot(settings, QStringLiteral("UsageVaultFeedbackEndToEnd-vault"));

    // The second account reads the server's own refusal.
    {
        const TarselMacCore::TarselTransport api(other);
        TarselMac::VaultSection refused(TarselMac::VaultPicker::fileDialog());
        refused.resize(520, 200);
        refused.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&refused));
        refused.setConnection(TarselMac::VaultSection::Connection{
            other, std::make_shared<TarselMacCore::VaultClient>(api.core())});
        ASSERT_TRUE(
            waitUntil([&] { return !shown(&refused, "vault-message").isEmpty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(shown(&refused, "vault-message"),
                  QStringLiteral("Only this server’s owner can use its vault."));
        EXPECT_FALSE(child(&refused, u"vault-back-up"_qs)->isVisible());
        shoot(&refused, QStringLiteral("UsageVaultFeedbackEndToEnd-second-account"));
    }

    // A 256 MiB backup: meanwhile the event stream and the teammate list answer within 100 ms.
    const QString big = files.filePath(QStringLiteral("big.bin"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int mebibyte = 0; mebibyte < 256; ++mebibyte) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                                  block.size() / int(sizeof(quint32)));
            ASSERT_EQ(file.write(block), block.size());
        }
    }
    answerFileDialog(big, &accept);
    QTest::mouseClick(backUp, Qt::LeftButton);
    TarselMacCore::VaultModel *store = vault->model();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->working().has_value());
    const quint16 port = quint16(QUrl(owner.origin).port());
    const std::string cookie = QString(owner.cookieName + u'=' + owner.cookieValue).toStdString();
    std::atomic<bool> backingUp{true};
    QList<qint64> bots;    // the probe's alone until it is joined
    QList<qint64> streams; // likewise
    std::thread probe([&] {
        while (backingUp) {
            const qint64 list = timedGet(port, "/api/bots", cookie);
            const qint64 stream = timedGet(port, "/api/events", cookie, "\"hello\"");
            if (!backingUp)
                break; // the backup ended while these were asked: they do not count
            bots << list;
            streams << stream;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool finished = waitUntil([&] { return !store->working(); }, std::chrono::seconds(120));
    backingUp = false;
    probe.join();
    ASSERT_TRUE(finished) << "the 256 MiB backup did not end within two minutes";
    ASSERT_TRUE(noticeBecomes(QStringLiteral("Backed up big.bin (256 parts)."), std::chrono::seconds(120)));
    // Work on the server's event loop would hold every answer for the length of the job (over a second for
    // 256 MiB), so nearly every sample would be slow. A lone slow answer is this machine's scheduling or its
    // disk, busy with the backup's own writes: 95 in 100 answers within 100 ms and none past a second.
    const auto report = [](const char *what, QList<qint64> times) {
        std::sort(times.begin(), times.end());
        EXPECT_GE(times.size(), 20) << what << ": too few samples during the backup";
        if (times.isEmpty())
            return;
        EXPECT_GE(times.first(), 0) << what << " did not answer within 5 s";
        const qint64 p95 = times[qsizetype(double(times.size() - 1) * 0.95)];
        std::cout << what << " during the 256 MiB backup: " << times.size() << " samples, median "
                  << times[times.size() / 2] << " ms, 95th percentile " << p95 << " ms, slowest "
                  << times.last() << " ms\n";
        EXPECT_LT(p95, 100) << what;
        EXPECT_LT(times.last(), 1000) << what;
    };
    report("GET /api/bots", bots);
    report("the event stream's first frame", streams);
    EXPECT_TRUE(shown(vault, "vault-status").startsWith(QStringLiteral("4 files")))
        << shown(vault, "vault-status").toStdString();
}
