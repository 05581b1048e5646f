// The Account tab in the whole application on its own local server: an account signed up in the window;
// sessions of a Mac browser and of another browser signed in through the API, one registering an app
// install; "Sign out" on the Mac browser's row, removing the other install and "Sign out other devices" each
// end those sessions on the server; a Zinda device written into the stopped server's database lists after a
// restart and is revoked; Data & recovery and Google Drive read what this server offers; last, the
// typed e-mail and "Delete account" delete the account: the window shows sign-in and signing in fails.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Settings/FeedbackSettingsSection.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/UsageSettingsSection.h"
#include "TarselMacCore/EndToEnd/LocalServerProcess.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "support/TestHttpServer.h"

#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace WholeApplication;
using TarselMacCore::ZerezuvAccount;
using TestSupport::runTask;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

const QString password = QStringLiteral("correct horse battery");
const QString email = QStringLiteral("owner@example.test");
const QByteArray macAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 Safari/605.1.15";
const QByteArray linuxAgent = "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/128.0";

// One HTTP/1.1 exchange on a fresh loopback connection: the status and the whole answer.
struct Answer {
    int status = 0;
    QByteArray text;
};

Answer exchange(quint16 port, const QByteArray &method, const QByteArray &path,
                const QList<QByteArray> &headers, const QByteArray &body = {})
{
    Answer answer;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return answer;
    timeval limit{10, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        QByteArray request =
            method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
            "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        for (const QByteArray &header : headers)
            request += header + "\r\n";
        request += "\r\n" + body;
        if (::send(socket, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
            ssize_t(request.size())) {
            char buffer[16384];
            for (;;) {
                const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                answer.text.append(buffer, qsizetype(got));
            }
        }
    }
    ::close(socket);
    if (answer.text.startsWith("HTTP/1.1 "))
        answer.status = answer.text.mid(9, 3).toInt();
    return answer;
}

const QString botToken = QStringLiteral("123456789:AAHfakeTokenForTheTestsOnly_abcdefgh");
constexpr qint64 chatID = 777;

// A Telegram Bot API on loopback with the methods the server's channel uses: updates the test queues (long
// polls wait a little when there are none) and the messages the bot sends.
struct FakeTelegram {
    TestSupport::TestHttpServer http;
    QList<nlohmann::json> updates;
    qint64 nextUpdate = 1;
    QStringList sent;

    FakeTelegram()
    {
        http.setHandler([this](const TestSupport::RecordedRequest &request) { return answer(request); });
    }

    void say(const QString &text)
    {
        const qint64 id = nextUpdate++;
        updates.append(nlohmann::json{{"update_id", id},
                                      {"message",
                                       {{"message_id", id},
                                        {"date", 1},
                                        {"chat", {{"id", chatID}, {"type", "private"}}},
                                        {"from", {{"id", chatID}, {"is_bot", false}, {"first_name", "U"}}},
                                        {"text", text.toStdString()}}}});
    }

    TestSupport::ScriptedReply answer(const TestSupport::RecordedRequest &request)
    {
        using TestSupport::ScriptedReply;
        const QByteArray prefix = "/bot" + botToken.toUtf8() + '/';
        if (!request.path().startsWith(prefix))
            return ScriptedReply::json(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})");
        const QByteArray method = request.path().mid(prefix.size());
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        if (method == "getMe")
            return ScriptedReply::json(
                200,
                R"({"ok":true,"result":{"id":42,"is_bot":true,"first_name":"Test","username":"tarsel_test_bot"}})");
        if (method == "deleteWebhook")
            return ScriptedReply::json(200, R"({"ok":true,"result":true})");
        if (method == "sendMessage") {
            sent << QString::fromStdString(body.is_object() ? body.value("text", std::string())
                                                            : std::string());
            return ScriptedReply::json(
                200,
                R"({"ok":true,"result":{"message_id":1,"date":1,"chat":{"id":777,"type":"private"},"text":"ok"}})");
        }
        if (method == "getUpdates") {
            const qint64 offset = body.is_object() ? body.value("offset", qint64(0)) : 0;
            nlohmann::json result = nlohmann::json::array();
            for (const nlohmann::json &update : updates) {
                if (update["update_id"].get<qint64>() >= offset)
                    result.push_back(update);
            }
            ScriptedReply reply = ScriptedReply::json(
                200, QByteArray::fromStdString(nlohmann::json{{"ok", true}, {"result", result}}.dump()));
            if (result.empty())
                reply.headDelayMs = 300;
            return reply;
        }
        return ScriptedReply::json(404, R"({"ok":false,"error_code":404,"description":"Not Found"})");
    }
};

// A session signed in through the API with this user agent: its "Cookie" header line.
QByteArray signInAs(quint16 port, const QString &origin, const QByteArray &agent)
{
    const QByteArray body =
        R"({"email":")" + email.toUtf8() + R"(","password":")" + password.toUtf8() + R"(","name":"Browser"})";
    const Answer answer = exchange(
        port, "POST", "/api/auth/sign-in/email",
        {"Content-Type: application/json", "Origin: " + origin.toUtf8(), "User-Agent: " + agent}, body);
    EXPECT_EQ(answer.status, 200) << answer.text.left(300).toStdString();
    for (const QByteArray &line : answer.text.split('\n')) {
        if (line.toLower().startsWith("set-cookie:")) {
            const QByteArray pair = line.mid(11).trimmed().split(';').first();
            if (!pair.endsWith('='))
                return "Cookie: " + pair;
        }
    }
    ADD_FAILURE() << "no session cookie";
    return {};
}

// The status of GET /api/devices with that session: 200 while it lives, 401 once it ended.
int statusOf(quint16 port, const QByteArray &cookie)
{
    return exchange(port, "GET", "/api/devices", {cookie}).status;
}

// Whether the Secret Service holds a saved session (what `secret-tool lookup` finds for it).
bool sessionSaved()
{
    QProcess lookup;
    lookup.setStandardInputFile(QProcess::nullDevice());
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                                 QStringLiteral("com.tarsel.TarselMac.release"),
                                                 QStringLiteral("user"), QStringLiteral("session")});
    return lookup.waitForFinished(30'000) && lookup.exitCode() == 0 &&
           !lookup.readAllStandardOutput().trimmed().isEmpty();
}

// Enrols a Zinda device for the account of `email` straight into the local server's database, as the
// enrolment this server lacks would; the server must be stopped (it holds the file exclusively). The values
// go to the script as arguments.
bool enrolZinda(const QString &database, const QString &email, const QString &id, const QString &name)
{
    static const char script[] = R"js(
const Database = require('better-sqlite3');
const [file, email, id, name] = process.argv.slice(1);
const db = new Database(file, { fileMustExist: true });
const user = db.prepare('SELECT id FROM users WHERE email = ?').get(email);
if (user === undefined) { console.error('no such user'); process.exit(2); }
const now = Date.now();
db.prepare(`INSERT INTO zinda_devices (id, user_id, name, host_kind, host_id, public_key_fingerprint,
  capabilities, created_at, last_seen_at) VALUES (?, ?, ?, 'macos', 'host-1', 'SHA256:zinda', ?, ?, ?)`)
  .run(id, user.id, name, JSON.stringify(['status.read']), now, now);
db.close();
)js";
    QProcess node;
    node.setWorkingDirectory(sourceDir());
    node.setProcessChannelMode(QProcess::ForwardedChannels);
    node.setStandardInputFile(QProcess::nullDevice());
    node.start(QStringLiteral("node"),
               {QStringLiteral("-e"), QString::fromUtf8(script), database, email, id, name});
    return node.waitForFinished(30'000) && node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0;
}

template <typename T = QWidget> T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

bool visible(QWidget *root, const QString &name)
{
    QWidget *widget = root->findChild<QWidget *>(name);
    return widget && widget->isVisible();
}

QString shown(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

// The shown rows whose names start with `prefix`, top to bottom.
QList<QWidget *> rows(QWidget *root, const QString &prefix)
{
    QList<QWidget *> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->objectName().startsWith(prefix) && widget->isVisible() &&
            !qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QLabel *>(widget) &&
            !widget->objectName().endsWith(u"-rows"))
            found << widget;
    }
    std::sort(found.begin(), found.end(), [root](QWidget *a, QWidget *b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    return found;
}

// The texts of a widget's shown labels, in tree order.
QStringList labels(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

void click(QScrollArea *scroll, QAbstractButton *button)
{
    ASSERT_TRUE(button);
    scroll->ensureWidgetVisible(button);
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    ASSERT_TRUE(waitUntil([button] { return button->isEnabled(); }, 10s))
        << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void confirm(const QString &name)
{
    QPushButton *yes = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() == name && top->isVisible())
                    yes = top->findChild<QPushButton *>(name + u"-confirm"_qs);
            }
            return yes != nullptr;
        },
        10s))
        << name.toStdString();
    QTest::mouseClick(yes, Qt::LeftButton);
}

} // namespace

TEST(AccountSettingsEndToEnd, sessionsDevicesStatusAndDeletionOnTheLocalServer)
{
    if (!runsHere(QStringLiteral("AccountSettingsEndToEnd.sessionsDevicesStatusAndDeletionOnTheLocalServer"),
                  230000))
        return;

    // A provider whose every turn says one sentence, and a Telegram Bot API of the test's own.
    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler([](const TestSupport::RecordedRequest &) {
        return TestSupport::ScriptedReply::stream(
            {{EndToEnd::chatEvent({{"content", "Hello from your teammate."}}), 0}, {"data: [DONE]\n\n", 0}});
    });
    FakeTelegram telegram;
    ASSERT_TRUE(telegram.http.listen());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    environment.insert(QStringLiteral("ZUV_TELEGRAM_API_URL"), telegram.http.origin());
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(email));
    TarselMacCore::LiveSessionModel *live = running.app->live();
    const ZerezuvAccount owner = *live->account();
    const quint16 port = quint16(QUrl(owner.origin).port());
    ASSERT_TRUE(waitUntil(&sessionSaved, 20s)) << "the sign-up saved no session in the keyring";

    // Before Settings opens: a Mac browser's session, and another browser's session that registers an app
    // install.
    const QByteArray mac = signInAs(port, owner.origin, macAgent);
    const QByteArray other = signInAs(port, owner.origin, linuxAgent);
    const QString install = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const Answer registered =
        exchange(port, "POST", "/api/devices/register",
                 {other, "Origin: " + owner.origin.toUtf8(), "Content-Type: application/json",
                  "X-Tarsel-Install-Id: " + install.toUtf8()},
                 "{}");
    ASSERT_EQ(registered.status, 200) << registered.text.left(300).toStdString();
    const QRegularExpressionMatch deviceMatch =
        QRegularExpression(QStringLiteral(R"re("deviceId"\s*:\s*"([0-9a-fA-F-]+)")re"))
            .match(QString::fromUtf8(registered.text));
    ASSERT_TRUE(deviceMatch.hasMatch()) << registered.text.left(300).toStdString();
    const QString device = deviceMatch.captured(1).toLower();
    ASSERT_EQ(statusOf(port, mac), 200);
    ASSERT_EQ(statusOf(port, other), 200);

    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    settings->resize(760, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QWidget *view = settings->findChild<QWidget *>(QStringLiteral("settings.account"));
    ASSERT_TRUE(view);
    auto *scroll = child<QScrollArea>(view, QStringLiteral("settings.account.scroll"));
    ASSERT_TRUE(scroll);

    // This computer's session first, then the Mac browser (the most recently active of the others? both
    // signed in just now: the list keeps this computer first either way).
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-session-")).size() == 3; }, 20s));
    const QList<QWidget *> sessionRows = rows(view, QStringLiteral("native-session-"));
    EXPECT_TRUE(labels(sessionRows[0]).contains(QStringLiteral("This computer")))
        << labels(sessionRows[0]).join(u" | ").toStdString();
    QWidget *macRow = nullptr;
    for (QWidget *row : sessionRows) {
        if (labels(row).contains(QStringLiteral("Mac browser or app")))
            macRow = row;
    }
    ASSERT_TRUE(macRow);
    EXPECT_NE(macRow, sessionRows[0]);
    shoot(settings, QStringLiteral("account-sessions"));

    // "Sign out" on the Mac browser's row ends that session on the server.
    const QString macID = macRow->objectName().mid(QStringLiteral("native-session-").size());
    click(scroll, child<QPushButton>(view, QStringLiteral("native-session-sign-out-") + macID));
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-session-")).size() == 2; }, 20s));
    EXPECT_EQ(statusOf(port, mac), 401);
    EXPECT_EQ(statusOf(port, other), 200);

    // The registered install is listed and removed after its confirmation; its session ends with it.
    ASSERT_TRUE(waitUntil(
        [&] { return visible(view, QStringLiteral("native-account-device-remove-") + device); }, 20s));
    click(scroll, child<QPushButton>(view, QStringLiteral("native-account-device-remove-") + device));
    confirm(QStringLiteral("native-account-device-confirm"));
    ASSERT_TRUE(
        waitUntil([&] { return !child(view, QStringLiteral("native-account-device-") + device); }, 20s));
    EXPECT_EQ(statusOf(port, other), 401);
    EXPECT_EQ(live->account(), owner) << "removing another install keeps this computer signed in";

    // "Sign out other devices" ends a session signed in meanwhile.
    const QByteArray late = signInAs(port, owner.origin, linuxAgent);
    click(scroll, child<QPushButton>(view, QStringLiteral("native-sessions-refresh")));
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-session-")).size() == 2; }, 20s));
    click(scroll, child<QPushButton>(view, QStringLiteral("native-sessions-sign-out-others")));
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-session-")).size() == 1; }, 20s));
    EXPECT_EQ(statusOf(port, late), 401);
    EXPECT_EQ(statusOf(port, owner.cookieHeader().prepend("Cookie: ")), 200)
        << "this computer stays signed in";

    // A Zinda device enrolled while the server is stopped lists as "Enrolled" after the next start, and
    // "Revoke Zinda" ends it on the server.
    const QString zinda = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    bool enrolled = false;
    running.restart([&] {
        enrolled = enrolZinda(running.data.filePath(QStringLiteral("server/server.sqlite")), email, zinda,
                              QStringLiteral("Studio Zinda"));
    });
    ASSERT_TRUE(enrolled) << "the device could not be written into the stopped server's database";
    ASSERT_TRUE(running.window);
    live = running.app->live();
    ASSERT_TRUE(waitUntil([&] { return live->account().has_value(); }, 30s))
        << "the second start did not restore the session";
    running.app->showSettings();
    settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    settings->resize(760, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    view = settings->findChild<QWidget *>(QStringLiteral("settings.account"));
    ASSERT_TRUE(view);
    scroll = child<QScrollArea>(view, QStringLiteral("settings.account.scroll"));
    ASSERT_TRUE(scroll);
    const QString zindaStatus = QStringLiteral("native-zinda-device-status-") + zinda;
    ASSERT_TRUE(waitUntil([&] { return visible(view, zindaStatus); }, 20s));
    EXPECT_EQ(shown(view, zindaStatus), QStringLiteral("Enrolled"));
    EXPECT_EQ(shown(view, QStringLiteral("native-zinda-device-name-") + zinda),
              QStringLiteral("Studio Zinda"));
    shoot(settings, QStringLiteral("account-zinda"));
    click(scroll, child<QPushButton>(view, QStringLiteral("native-zinda-revoke-") + zinda));
    confirm(QStringLiteral("native-zinda-revoke-confirm"));
    ASSERT_TRUE(waitUntil([&] { return shown(view, zindaStatus) == u"Revoked"; }, 20s))
        << shown(view, zindaStatus).toStdString();
    EXPECT_EQ(shown(view, QStringLiteral("native-zinda-devices-message")),
              QStringLiteral("Zinda access was revoked."));
    EXPECT_FALSE(visible(view, QStringLiteral("native-zinda-revoke-") + zinda));
    EXPECT_TRUE(exchange(port, "GET", "/api/zinda/devices", {owner.cookieHeader().prepend("Cookie: ")})
                    .text.contains(R"("revokedAt":)"))
        << "the server still has the device enrolled";

    // What this server offers for Data & recovery and Google Drive.
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-recovery-row-0")); }, 20s));
    const QStringList recovery = labels(child(view, QStringLiteral("native-recovery-status")));
    for (const QString &expected : {QStringLiteral("Installation Drive"), QStringLiteral("Not configured"),
                                    QStringLiteral("Snapshot Drive"), QStringLiteral("Not connected"),
                                    QStringLiteral("Nightly snapshots"), QStringLiteral("Disabled"),
                                    QStringLiteral("Not verified"), QStringLiteral("No attempt recorded")})
        EXPECT_TRUE(recovery.contains(expected))
            << expected.toStdString() << " not in " << recovery.join(u" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-drive-status")); }, 20s));
    // The local server keeps Ask Tarsel's history in its own folder: the section says so, not "Connected"
    // under a Drive that is not configured, nor files in Drive.
    EXPECT_EQ(shown(view, QStringLiteral("native-drive-status")),
              QStringLiteral("Kept by this computer's Tarsel server"));
    EXPECT_EQ(shown(view, QStringLiteral("native-drive-not-configured")),
              QStringLiteral("Google Drive is not configured for this Tarsel server."));
    EXPECT_EQ(shown(view, QStringLiteral("native-drive-explanation")),
              QStringLiteral("Ask Tarsel keeps its encrypted conversation events in this Tarsel server's own "
                             "folder on this computer. The recovery key stays in this computer's keyring and "
                             "is never uploaded."));
    EXPECT_FALSE(visible(view, QStringLiteral("native-drive-connect")));
    EXPECT_FALSE(visible(view, QStringLiteral("native-drive-disconnect")));
    EXPECT_TRUE(visible(view, QStringLiteral("native-drive-refresh")));
    shoot(settings, QStringLiteral("account-recovery-and-drive"));

    // Each section appears once in the tab: Usage and Feedback in their own places, not again below.
    // (The tab's own places are filled once the account's stores have loaded.)
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget *place = view->findChild<QWidget *>(QStringLiteral("native-slot-feedback"));
            return place && place->findChild<TarselMac::FeedbackSettingsSection *>() != nullptr;
        },
        20s));
    QApplication::processEvents();
    EXPECT_EQ(view->findChildren<TarselMac::UsageSettingsSection *>().size(), 1);
    EXPECT_EQ(view->findChildren<TarselMac::FeedbackSettingsSection *>().size(), 1);
    QStringList sections;
    for (const QGroupBox *box : view->findChildren<QGroupBox *>())
        if (box->isVisibleTo(view) && !box->title().isEmpty())
            sections << box->title();
    QStringList once = sections;
    once.removeDuplicates();
    EXPECT_EQ(sections, once) << sections.join(u" | ").toStdString();

    // Telegram: a bot token connects; the link code goes to the clipboard as the command to send; the chat's
    // "/start CODE" links it, and a message there gets the teammate's reply; "Disconnect" ends it.
    const QByteArray ownerCookie = owner.cookieHeader().prepend("Cookie: ");
    const Answer teammate =
        exchange(port, "POST", "/api/bots",
                 {ownerCookie, "Origin: " + owner.origin.toUtf8(), "Content-Type: application/json"}, "{}");
    ASSERT_EQ(teammate.status, 200) << teammate.text.left(300).toStdString();
    auto *token = child<QLineEdit>(view, QStringLiteral("native-telegram-token"));
    ASSERT_TRUE(waitUntil([&] { return token && token->isVisible(); }, 20s));
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    scroll->ensureWidgetVisible(token);
    QTest::mouseClick(token, Qt::LeftButton);
    QTest::keyClicks(token, botToken);
    click(scroll, child<QPushButton>(view, QStringLiteral("native-telegram-connect")));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-telegram-link-code")); }, 20s));
    EXPECT_EQ(shown(view, QStringLiteral("native-telegram-status")),
              QStringLiteral("Connected to @tarsel_test_bot. Link your Telegram account to start chatting."));
    EXPECT_TRUE(token->text().isEmpty()) << "the token is not kept in the field";
    click(scroll, child<QPushButton>(view, QStringLiteral("native-telegram-link-code")));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-telegram-copy")); }, 20s));
    click(scroll, child<QPushButton>(view, QStringLiteral("native-telegram-copy")));
    const QString command = QApplication::clipboard()->text();
    ASSERT_TRUE(command.startsWith(QStringLiteral("/start "))) << command.toStdString();
    EXPECT_GT(command.size(), 7);
    shoot(settings, QStringLiteral("account-telegram-code"));
    telegram.say(command);
    ASSERT_TRUE(waitUntil(
        [&] {
            return exchange(port, "GET", "/api/channels/telegram", {ownerCookie})
                .text.contains(R"("linked":true)");
        },
        20s))
        << "the chat's /start never linked the account";
    telegram.say(QStringLiteral("How is the report going?"));
    EXPECT_TRUE(
        waitUntil([&] { return telegram.sent.contains(QStringLiteral("Hello from your teammate.")); }, 30s))
        << "sent: " << telegram.sent.join(u" | ").toStdString();
    click(scroll, child<QPushButton>(view, QStringLiteral("native-telegram-disconnect")));
    ASSERT_TRUE(waitUntil(
        [&] { return shown(view, QStringLiteral("native-telegram-status")) == u"Not connected"; }, 20s))
        << shown(view, QStringLiteral("native-telegram-status")).toStdString();

    // Deleting the account: the typed e-mail, the confirmation; the window goes back to sign-in and the
    // account is gone from the server.
    auto *typed = child<QLineEdit>(view, QStringLiteral("native-delete-account-email"));
    ASSERT_TRUE(typed);
    scroll->ensureWidgetVisible(typed);
    QTest::mouseClick(typed, Qt::LeftButton);
    QTest::keyClicks(typed, email);
    click(scroll, child<QPushButton>(view, QStringLiteral("native-delete-account-button")));
    confirm(QStringLiteral("native-delete-account-confirm"));
    ASSERT_TRUE(waitUntil([&] { return running.gate()->slot() == TarselMac::GateView::Slot::signIn; }, 30s));
    EXPECT_FALSE(live->account());
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-sessions-signed-out")); }, 10s));
    shoot(running.window, QStringLiteral("account-deleted"));
    EXPECT_TRUE(waitUntil([] { return !sessionSaved(); }, 10s))
        << "the saved session is gone from the keyring";
    bool refused = false;
    try {
        runTask(TarselMacCore::SignInClient::signIn(owner.origin, email, password,
                                                    TarselMacCore::SignInClient::SignInMode::signIn),
                20s);
    } catch (...) {
        refused = true;
    }
    EXPECT_TRUE(refused) << "signing in with the deleted account fails";
}
