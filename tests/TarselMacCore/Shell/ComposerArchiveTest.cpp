// What the signed-in windows left typed and where, kept on disk for the next start: written a moment after
// a change (several changes in one write), private to the user, readable by a new start while the old one
// still runs (what a crash or a kill leaves), given back to the first window of the same account only, and
// neither wiped by a session that ends nor given to another account.
#include "TarselMacCore/Shell/ComposerArchive.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using StoreFixtures::bot;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;

namespace {

ZerezuvAccount account(const QString &userID = QStringLiteral("u1"))
{
    return {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QStringLiteral("v"), userID};
}

// A signed-in session over a fake server whose fleet holds two teammates and a room.
struct Session {
    ManualSleeper sleeper;
    std::shared_ptr<FakeRoomSessionTransport> transport;
    std::unique_ptr<LiveSessionModel> live;

    explicit Session(const ZerezuvAccount &who = account())
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [this](const ZerezuvAccount &) -> SessionContracts {
            transport = std::make_shared<FakeRoomSessionTransport>();
            transport->rosterReplies.push_back(Fleet{{bot("b1", "t1"), bot("b2", "t2")}, {room("g1", "tg")}});
            return transport->contracts();
        };
        collaborators.sleep = sleeper.sleeper();
        collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        live->connect(who);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return live->fleet().bots.size() == 2; }));
        QCoreApplication::processEvents();
    }
};

// One signed-in window as the shell makes it: opening on Ask Tarsel, joined to the archive.
struct Window {
    LiveWindowState state;
    LiveShellState shell;

    Window(LiveSessionModel *live, ComposerArchive &archive)
        : state(live)
        , shell(live, &state, true)
    {
        archive.join(&state, &shell);
    }
};

QString pastes(const LiveWindowState &window, const QString &threadId)
{
    QStringList texts;
    for (const ComposerAttachment &attachment : window.attachments(threadId)) {
        if (const auto *paste = std::get_if<ComposerAttachment::Paste>(&attachment.content))
            texts << paste->text;
    }
    return texts.join(u'|');
}

const QString t1 = QStringLiteral("t1");
const QString t2 = QStringLiteral("t2");

} // namespace

TEST(ComposerArchive, aNewStartGetsBackTheDraftsPastesAndPlaceWrittenAMomentAfterTheChange)
{
    QTemporaryDir base;
    Session first;
    ComposerArchive archive(first.live.get(), base.path());
    Window window(first.live.get(), archive);
    ASSERT_EQ(window.shell.detail(), LiveShellState::Detail::assistant);
    QSignalSpy saved(&archive, &ComposerArchive::saved);

    window.state.setDraft(t1, QStringLiteral("Draft for Scout"));
    window.state.setDraft(t2, QStringLiteral("Half a sentence"));
    window.state.attachPaste(t2, QStringLiteral("pasted log\nline two"));
    window.state.setSelectedThreadId(t2);
    window.shell.showWorkspace();
    const QString file = ComposerArchive::filePath(u"http://127.0.0.1:8799|u1"_qs, base.path());
    // Not on every key: the changes of a moment go out together, once.
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return saved.count() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(saved.count(), 1);
    // Only the user reads it, nor lists its folder.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & others, QFileDevice::Permissions());

    // A start made while this one still runs, as after a crash or a kill: the file alone brings it all back.
    Session second;
    ComposerArchive again(second.live.get(), base.path());
    Window reopened(second.live.get(), again);
    EXPECT_EQ(reopened.state.draft(t1), QStringLiteral("Draft for Scout"));
    EXPECT_EQ(reopened.state.draft(t2), QStringLiteral("Half a sentence"));
    EXPECT_EQ(pastes(reopened.state, t2), QStringLiteral("pasted log\nline two"));
    EXPECT_EQ(reopened.state.selectedThreadId(), t2);
    EXPECT_EQ(reopened.shell.detail(), LiveShellState::Detail::conversation);
    // A second window of that start starts empty: the drafts are not doubled.
    Window other(second.live.get(), again);
    EXPECT_EQ(other.state.draft(t1), QString());
    EXPECT_TRUE(other.state.attachments(t2).isEmpty());
}

// The last window moved is the one that counts, and a window that only follows the session's changes does
// not take its place; a sent (emptied) draft leaves the file.
TEST(ComposerArchive, keepsThePlaceOfTheWindowMovedLastAndForgetsAnEmptiedDraft)
{
    QTemporaryDir base;
    {
        Session session;
        ComposerArchive archive(session.live.get(), base.path());
        Window front(session.live.get(), archive);
        Window back(session.live.get(), archive);
        front.state.setDraft(t1, QStringLiteral("soon sent"));
        front.state.setDraft(t2, QStringLiteral("kept"));
        front.shell.setShowingToday(true);
        back.state.setSelectedThreadId(t2);
        back.shell.showWorkspace();
        front.state.setDraft(t1, QString());
        // As a change of the session makes every window's shell announce itself.
        Q_EMIT front.shell.changed();
    }
    Session session;
    ComposerArchive archive(session.live.get(), base.path());
    Window window(session.live.get(), archive);
    EXPECT_EQ(window.state.draft(t1), QString());
    EXPECT_EQ(window.state.draft(t2), QStringLiteral("kept"));
    EXPECT_EQ(window.state.selectedThreadId(), t2);
    EXPECT_EQ(window.shell.detail(), LiveShellState::Detail::conversation);
}

TEST(ComposerArchive, anEndingSessionWipesNothingAndAnotherAccountGetsNothing)
{
    QTemporaryDir base;
    {
        Session session;
        ComposerArchive archive(session.live.get(), base.path());
        Window window(session.live.get(), archive);
        window.state.setDraft(t1, QStringLiteral("mine"));
        window.state.setSelectedThreadId(t2);
        // Signing out empties the window's composers; the archive keeps what the user typed.
        session.live->disconnect();
        ASSERT_EQ(window.state.draft(t1), QString());
        QCoreApplication::processEvents();
    }
    {
        Session someoneElse(account(u"u2"_qs));
        ComposerArchive archive(someoneElse.live.get(), base.path());
        Window window(someoneElse.live.get(), archive);
        EXPECT_EQ(window.state.draft(t1), QString());
        EXPECT_EQ(window.state.selectedThreadId(), t1) << "the first conversation, as for a first start";
        EXPECT_EQ(window.shell.detail(), LiveShellState::Detail::assistant);
    }
    Session session;
    ComposerArchive archive(session.live.get(), base.path());
    Window window(session.live.get(), archive);
    EXPECT_EQ(window.state.draft(t1), QStringLiteral("mine"));
    EXPECT_EQ(window.state.selectedThreadId(), t2);
}
