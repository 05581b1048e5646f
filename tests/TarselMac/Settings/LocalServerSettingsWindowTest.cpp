// The "Local server" tab of Settings in a real window, over local services that run a stand-in server on
// free ports: opened as a person opens it, stopped, starting, running on its second port (another program
// holds the first) with its address, restarted, and failed with a long sentence that wraps.
#include "../AccessibleTree.h"
#include "support/FreePorts.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "TarselMac/Settings/LocalServerSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/StackedSettingsNote.h"
#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::waitUntil;

namespace {

// Waits START_DELAY_FILE's absence before listening, and fails with a long reason while FAIL_FILE exists.
constexpr auto serverScript = R"JS(
const http = require('http');
const fs = require('fs');
const env = process.env;
process.on('SIGTERM', () => process.exit(0));
if (fs.existsSync(env.FAIL_FILE)) {
  console.error('[server] could not start: ' + fs.readFileSync(env.FAIL_FILE, 'utf8'));
  process.exit(1);
}
function listen() {
  if (fs.existsSync(env.HOLD_FILE)) return setTimeout(listen, 50);
  http.createServer((req, res) => {
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ app: 'tarsel', pid: process.pid, static: true }));
  }).listen(Number(env.ZUV_PORT), '127.0.0.1');
}
listen();
)JS";

// Saves what the screen shows of the window as a PNG named after the state. The assertions here
// end only this helper: a failed shot marks the test as failed, but the scenario that called it
// goes on.
void shoot(QWidget &window, const QString &name)
{
    // Static, so the fallback folder is made once and stays for later shots; QTemporaryDir deletes
    // it when the program ends. Only a folder named by the environment variable keeps its
    // pictures.
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("LocalServerSettings"));
    // A shot taken during an animation would catch a half-drawn state, so a window that does not
    // come to rest fails here, with the running animations named.
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("LocalServerSettings/") + name + u".png"_qs)));
}

} // namespace

// The states are walked through in one test because each is reached from the one before: the
// running server is what Restart replaces, and the failed restart is what Start recovers from.
TEST(LocalServerSettingsWindow, showsAndDrivesTheLocalServer)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "no node";
    // Declared before the services, so it is destroyed after them: the script and the two marker
    // files stay on disk as long as the services exist.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The inner block closes the file, which flushes the script to disk before node is asked
        // to read it.
        QFile script(folder.filePath(u"server.js"_qs));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(serverScript);
    }
    // Only paths so far. The script goes by whether the files exist: it looks for the fail file
    // once, at its start, and for the hold file every 50 ms until it is gone.
    const QString hold = folder.filePath(u"hold"_qs);
    const QString fail = folder.filePath(u"fail"_qs);

    // Another program answers on the first port, so the server ends up on the second.
    const QList<quint16> free = TestSupport::freePorts(2);
    const int first = free[0];
    const int second = free[1];
    QTcpServer other;
    // Listening has to begin before the services start anything, or the first port would still be
    // free and the expected port below would be wrong.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(first)));
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&other] {
        QTcpSocket *socket = other.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // A well-formed answer, with a length of 2 for the two bytes of "{}". The port
            // therefore looks alive, and only the body, without the "app" and "pid" that the
            // script sends, tells this program from the local server.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            socket->disconnectFromHost();
        });
    });

    LocalServiceLayout layout;
    layout.node = node;
    layout.serverEntry = folder.filePath(u"server.js"_qs);
    layout.staticDir = folder.filePath(u"dist"_qs);
    layout.userData = folder.filePath(u"user-data"_qs);
    layout.dataRoot = folder.filePath(u"data"_qs);
    LocalServices::Options options;
    // ZUV_PORT is not among these, though the script listens on it: the services have to supply
    // the port they chose.
    options.environment = {
        {u"PATH"_qs, qEnvironmentVariable("PATH")}, {u"HOLD_FILE"_qs, hold}, {u"FAIL_FILE"_qs, fail}};
    // The secrets are kept in memory, so the test does not touch the keychain of the person
    // running it.
    options.secrets = std::make_shared<ProviderSecretStore>(
        std::make_shared<SystemProviderSecretStorage>(std::make_shared<TestSupport::MemoryKeychain>()));
    // The order counts: the held port comes first, so reaching the second one shows that the
    // services moved on.
    options.ports = {first, second};
    // 100 pauses of 100 ms add up to about 10 seconds, which fits within the 30 seconds the test
    // waits for a phase.
    options.readinessPause = std::chrono::milliseconds(100);
    options.readinessAttempts = 100;
    LocalServices services(layout, std::nullopt, {}, options);

    // The window holds a plain pointer to the services. Being declared later, it is destroyed
    // first.
    SettingsWindow window(&services);
    window.resize(700, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Opened as a person opens it: a click on its tab.
    QTabBar *tabBar = window.tabs()->tabBar();
    int tabIndex = -1;
    // Found by its label, so the order of the tabs may change. A missing label leaves -1, which
    // the assertion below stops before it is used as an index.
    for (int i = 0; i < tabBar->count(); ++i) {
        if (tabBar->tabText(i) == u"Local server"_qs)
            tabIndex = i;
    }
    ASSERT_GE(tabIndex, 0);
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(tabIndex).center());
    auto *page = window.findChild<LocalServerSettingsView *>();
    ASSERT_TRUE(page);
    // The page may be found in the window while it is still hidden, so it is its visibility that
    // proves the click switched tabs.
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    auto *status = page->findChild<QLabel *>(u"local-server-status"_qs);
    auto *address = page->findChild<QLabel *>(u"local-server-address"_qs);
    auto *note = page->findChild<StackedSettingsNote *>(u"local-server-note"_qs);
    auto *start = page->findChild<QPushButton *>(u"local-server-start"_qs);
    auto *restart = page->findChild<QPushButton *>(u"local-server-restart"_qs);
    ASSERT_TRUE(status && address && note && start && restart);

    // Compares the whole page with one expected state. It reads the widgets at once, without
    // waiting, so the caller must first wait for the state. An empty address text means that the
    // address label must be hidden.
    const auto shows = [&](const QString &statusText, bool startEnabled, bool restartEnabled,
                           const QString &addressText) {
        EXPECT_EQ(status->text(), statusText);
        EXPECT_EQ(start->isEnabled(), startEnabled) << statusText.toStdString();
        EXPECT_EQ(restart->isEnabled(), restartEnabled) << statusText.toStdString();
        EXPECT_EQ(address->isVisible(), !addressText.isEmpty()) << statusText.toStdString();
        // A progress indicator shows while the server starts, and only then.
        QWidget *busy = page->findChild<QWidget *>(u"local-server-busy"_qs);
        // Looked up anew on each call, and a missing indicator counts as not busy, so the page may
        // create it only when needed.
        EXPECT_EQ(busy && busy->isVisible(), statusText == u"Starting…"_qs) << statusText.toStdString();
        if (busy)
            EXPECT_EQ(busy->accessibleName(), u"Starting the local server"_qs);
        if (!addressText.isEmpty())
            EXPECT_EQ(address->text(), addressText);
        EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
            << AccessibleTree::problems(&window).join(u'\n').toStdString();
    };

    shows(u"Stopped"_qs, true, false, QString());
    EXPECT_FALSE(note->isVisible());
    const QStringList names = AccessibleTree::controlNames(page);
    EXPECT_TRUE(names.contains(u"Start the local server"_qs)) << names.join(u", ").toStdString();
    EXPECT_TRUE(names.contains(u"Restart the local server"_qs)) << names.join(u", ").toStdString();
    shoot(window, u"stopped"_qs);

    // Start: held before it listens, it shows as starting.
    QFile(hold).open(QIODevice::WriteOnly);
    // The hold file must exist before this click; otherwise the script could listen at once and
    // the starting state would pass unseen.
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return services.serverProcessId().has_value(); }, std::chrono::seconds(10)));
    // The process can exist before the label has changed, so both are awaited together before the
    // page is compared.
    ASSERT_TRUE(waitUntil(
        [&] { return services.serverProcessId().has_value() && status->text() == u"Starting…"_qs; }));
    shows(u"Starting…"_qs, true, false, QString());
    shoot(window, u"starting"_qs);

    // The script sees this at its next look, at most about 50 ms later, and then begins to listen.
    QFile::remove(hold);
    ASSERT_TRUE(waitUntil([&] { return services.server().is(LocalServicePhase::Kind::running); },
                          std::chrono::seconds(30)));
    shows(u"Running on port %1"_qs.arg(second), false, true, u"http://127.0.0.1:%1"_qs.arg(second));
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse) << "the address can be copied";
    shoot(window, u"running"_qs);

    const qint64 before = *services.serverProcessId();
    QTest::mouseClick(restart, Qt::LeftButton);
    // Just after the click the old process may still be reported as running. Only a different
    // process id shows that the restart has happened.
    ASSERT_TRUE(waitUntil(
        [&] {
            return services.server().is(LocalServicePhase::Kind::running) && services.serverProcessId() &&
                   *services.serverProcessId() != before;
        },
        std::chrono::seconds(30)));
    shows(u"Running on port %1"_qs.arg(second), false, true, u"http://127.0.0.1:%1"_qs.arg(second));

    // The next start fails with a long reason: the note wraps onto several lines and shows all of it.
    const QByteArray reason = "providers.json is not valid JSON: unexpected token at line 12, column 4 of "
                              "the file in the data folder; "
                              "fix or remove the file, then start the local server again";
    {
        // Written and closed before the click, because the new process checks for this file only
        // once, as it starts.
        QFile file(fail);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reason);
    }
    QTest::mouseClick(restart, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return services.server().is(LocalServicePhase::Kind::failed); },
                          std::chrono::seconds(30)));
    // The script prints "[server] could not start: " and then the reason; the page is expected to
    // show the same reason after a sentence opening of its own.
    const QString sentence = u"The local server could not start: "_qs + QString::fromUtf8(reason);
    EXPECT_EQ(services.server().text, sentence);
    shows(u"Needs attention"_qs, true, false, QString());
    ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }));
    EXPECT_EQ(note->text(), sentence);
    EXPECT_TRUE(note->isError());
    auto *noteText = note->findChild<QLabel *>(u"note-text"_qs);
    ASSERT_TRUE(noteText);
    // A single line is about one line spacing high, so with a spacing of 16 the label must reach
    // 32. The height is awaited, since the layout may settle only after the note appears.
    EXPECT_TRUE(waitUntil([&] { return noteText->height() >= 2 * noteText->fontMetrics().lineSpacing(); }))
        << "the sentence wraps: " << noteText->height();
    EXPECT_LE(note->geometry().right(), page->width()) << "and stays inside the page";
    EXPECT_TRUE(noteText->textInteractionFlags() & Qt::TextSelectableByMouse);
    shoot(window, u"failed"_qs);

    // "Start" tries again once the reason is gone.
    QFile::remove(fail);
    // The fail file has to be gone first, since the new process would otherwise exit with the same
    // reason.
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return services.server().is(LocalServicePhase::Kind::running); },
                          std::chrono::seconds(30)));
    EXPECT_FALSE(note->isVisible());
    // Stopping is awaited here, while the services and the page still exist, so that the status
    // label can be checked afterwards.
    EXPECT_TRUE(TestSupport::runTask(services.stopAll(), std::chrono::seconds(15)));
    EXPECT_EQ(status->text(), u"Stopped"_qs);
}
