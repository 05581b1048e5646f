// Managing the fleet through the live session against the real local server: an agent created and
// renamed, this computer's teammates published to the account's bot index, a room made with its goal,
// a teammate's settings changed (a second session sees the teammate's frame), an image uploaded for the
// composer, and a teammate deleted.
#include "LocalServerProcess.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"

#include <QDirIterator>
#include <QImage>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

LiveSessionModel::Collaborators collaborators()
{
    LiveSessionModel::Collaborators made;
    made.makeTransport = &SessionRoot::open;
    made.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
    return made;
}

const ZuzodozizOrir::Bot *findBot(const LiveSessionModel &session, const QString &id)
{
    for (const auto &bot : session.fleet().bots) {
        if (bot.id == id)
            return &bot;
    }
    return nullptr;
}

} // namespace

TEST(LiveSessionManagementEndToEnd, AgentsRoomsSettingsUploadsAndTheBotIndex)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount account = runTask(
        SignInClient::signIn(server.origin(), QStringLiteral("fleet@example.test"),
                             QStringLiteral("correct horse battery"), SignInClient::SignInMode::signUp));

    LiveSessionModel session(collaborators());
    LiveWindowState window(&session);
    LiveSessionModel watcher(collaborators());
    session.connect(account);
    watcher.connect(account);
    ASSERT_TRUE(waitUntil([&] {
        return session.state() == ConnectionState::live() && watcher.state() == ConnectionState::live();
    })) << server.output().toStdString();

    // An agent named at creation: created with the server's name, then renamed.
    const AgentCreation scout = runTask(session.createAgent(QStringLiteral("  Scout ")));
    EXPECT_EQ(scout.bot.name, QStringLiteral("Scout"));
    EXPECT_FALSE(scout.nameWarning);
    ASSERT_TRUE(findBot(session, scout.bot.id));
    EXPECT_EQ(findBot(session, scout.bot.id)->name, QStringLiteral("Scout"));
    EXPECT_EQ(window.selectedThreadId(), scout.bot.threadId);
    const AgentCreation helper = runTask(session.createAgent(QString()));
    EXPECT_FALSE(helper.bot.name.isEmpty());

    // The server offers the bot index: the session offers to publish both teammates, and does.
    ASSERT_TRUE(waitUntil([&] { return session.offersRosterUpload() && session.rosterUploadCount() == 2; }));
    session.acceptRosterUpload();
    const TarselTransport api(account);
    ASSERT_TRUE(waitUntil([&] {
        const auto listed = runTask(api.accountRoster().accountBots());
        const auto *bots = std::get_if<QList<ZuzodozizOrir::AccountBot>>(&listed);
        return bots && bots->size() == 2;
    })) << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return session.rosterUploadCount() == 0; }));

    // A room with its goal saved as the bulletin.
    const RoomCreation room = runTask(session.createRoom(
        RoomDraft{QStringLiteral("Launch"), QStringLiteral("Ship the beta"), {scout.bot.id, helper.bot.id}}));
    EXPECT_FALSE(room.goalWarning);
    EXPECT_EQ(room.room.bulletin, QStringLiteral("Ship the beta"));
    EXPECT_EQ(window.selectedThreadId(), room.room.threadId);
    ASSERT_TRUE(waitUntil([&] { return watcher.fleet().groups.size() == 1; }));
    EXPECT_EQ(watcher.fleet().groups.first().name, QStringLiteral("Launch"));

    // Settings: only the changed keys go out; the other session learns it from the teammate's frame.
    ASSERT_TRUE(waitUntil([&] { return findBot(watcher, scout.bot.id) != nullptr; }));
    const BotSettingsDraft loaded = BotSettingsDraft::fromBot(*findBot(session, scout.bot.id));
    BotSettingsDraft edited = loaded;
    edited.title = QStringLiteral("Researcher");
    const std::optional<ZuzodozizOrir::Bot> updated =
        runTask(session.updateBot(scout.bot.id, loaded, edited));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->title, QStringLiteral("Researcher"));
    EXPECT_FALSE(runTask(session.updateBot(scout.bot.id, edited, edited))) << "nothing changed, nothing sent";
    ASSERT_TRUE(waitUntil([&] {
        const auto *seen = findBot(watcher, scout.bot.id);
        return seen && seen->title == QStringLiteral("Researcher");
    }));
    const QList<BotModelChoice> choices = runTask(session.modelChoices());
    EXPECT_FALSE(choices.isEmpty());

    // An image attached to the composer is uploaded; the server keeps the bytes where it says.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString picturePath = server.temporaryPath(QStringLiteral("Picture.PNG"));
    ASSERT_TRUE(picture.save(picturePath, "PNG"));
    const QString shown = window.selectedThreadId().value_or(QString());
    runTask(window.attach(shown, {picturePath}));
    EXPECT_FALSE(window.attachmentNotice(shown))
        << window.attachmentNotice(shown).value_or(QString()).toStdString();
    const QList<ComposerAttachment> attached = window.attachments(shown);
    ASSERT_EQ(attached.size(), 1);
    ASSERT_TRUE(attached.first().isImage());
    const auto &image = std::get<ComposerAttachment::Image>(attached.first().content);
    EXPECT_EQ(image.name, QStringLiteral("Picture.PNG"));
    // The server's reference names a file in its per-account upload store.
    ASSERT_TRUE(image.path.startsWith(QStringLiteral("attachments/"))) << image.path.toStdString();
    const QString storedName = image.path.mid(QStringLiteral("attachments/").size());
    QDirIterator stored(server.temporaryPath(QStringLiteral("data/attachments")), {storedName}, QDir::Files,
                        QDirIterator::Subdirectories);
    ASSERT_TRUE(stored.hasNext()) << storedName.toStdString();
    QFile saved(stored.next());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile original(picturePath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), original.readAll());
    EXPECT_EQ(image.size, original.size());

    // A teammate deleted leaves both sessions' fleets.
    runTask(session.deleteBot(helper.bot.id));
    EXPECT_FALSE(findBot(session, helper.bot.id));
    ASSERT_TRUE(waitUntil([&] { return findBot(watcher, helper.bot.id) == nullptr; }));
    EXPECT_TRUE(findBot(watcher, scout.bot.id));
}
