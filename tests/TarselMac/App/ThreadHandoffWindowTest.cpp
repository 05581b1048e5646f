// A conversation handed over as the application's own link: "Copy link to this conversation" hands out the
// link of what the window shows, and a later start of the application opened with such a link (as a
// browser or another device's shared link opens it) brings that conversation, or the web bot's page, to
// the running window.
#include "../AccessibleTree.h"
#include "../Conversation/WindowShots.h"
#include "AppFakes.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "support/TaskRunner.h"

#include "Platform/SingleInstance.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"
#include "TarselMacCore/Shell/AppMode.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/WebBot/ThreadHandoffs.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

const ZerezuvAccount account{u"http://127.0.0.1:8799"_qs, u"zuv_session"_qs, u"cookie-1"_qs, u"user-1"_qs};

ZuzodozizOrir::Fleet fleet()
{
    auto ada = StoreFixtures::bot("ada", "t-ada");
    ada.name = u"Ada"_qs;
    auto bo = StoreFixtures::bot("bo", "t-bo");
    bo.name = u"Bo"_qs;
    auto standup = StoreFixtures::room("standup", "t-standup");
    standup.name = u"Standup"_qs;
    return ZuzodozizOrir::Fleet{{ada, bo}, {standup}};
}

// The running application over fakes of its neighbours, signed in to a session of a fake server, listening
// for later starts on a socket of its own as `run` makes it listen.
struct Running {
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    std::unique_ptr<TarselMacApp> app;
    const QString serverName =
        u"tarsel-handoff-test-"_qs + QString::number(QCoreApplication::applicationPid());
    Platform::SingleInstance instance{serverName};

    Running()
    {
        OnboardingAccountStore(defaults).markCompleted(account);
        TarselMacApp::Factories factories = AppFakes::factories(defaults);
        factories.live = [] {
            LiveSessionModel::Collaborators collaborators;
            collaborators.makeTransport = [](const ZerezuvAccount &) -> SessionContracts {
                auto transport = std::make_shared<LiveSessionFakes::FakeSessionTransport>();
                transport->rosterReplies.push_back(fleet());
                return transport->contracts();
            };
            collaborators.sleep = [](std::chrono::milliseconds,
                                     ZuzodozizOrir::CancellationToken) -> QCoro::Task<> { co_return; };
            collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
            return new LiveSessionModel(std::move(collaborators));
        };
        app = std::make_unique<TarselMacApp>(QStringList{u"Tarsel"_qs}, std::move(factories));
        EXPECT_EQ(instance.start({}), Platform::SingleInstance::Role::primary);
        app->takeLaterStarts(&instance);
    }

    // A later start of the application with these arguments; true when it handed them over and ended.
    bool startAgain(const QStringList &arguments)
    {
        QProcess later;
        later.start(QStringLiteral(TARSEL_INSTANCE_HELPER), QStringList{serverName} + arguments);
        return later.waitForFinished(10000) && later.readAllStandardOutput().trimmed() == "forwarded";
    }
};

QMainWindow *mainWindow(const Running &r)
{
    return r.app->mainWindows().value(0);
}

LiveShellView *shell(const Running &r)
{
    return mainWindow(r) ? LiveShellView::of(mainWindow(r)) : nullptr;
}

std::optional<QString> selected(const Running &r)
{
    LiveShellView *view = shell(r);
    return view ? view->windowState()->selectedThreadId() : std::nullopt;
}

// The name in the header of the conversation the window shows.
QString headerName(const Running &r)
{
    LiveShellView *view = shell(r);
    if (!view)
        return {};
    for (QWidget *header : view->findChildren<QWidget *>(u"conversation-header"_qs)) {
        if (header->isVisible())
            if (auto *name = header->findChild<QLabel *>(u"name"_qs))
                return name->text();
    }
    return {};
}

// Chooses "Copy link to this conversation" in the window's File menu, as a person does, and answers what
// it put on the clipboard.
QString copyLink(const Running &r)
{
    QGuiApplication::clipboard()->clear();
    auto *file = mainWindow(r)->findChild<QMenu *>(u"menu.file"_qs);
    auto *item = mainWindow(r)->findChild<QAction *>(u"menu.copyConversationLink"_qs);
    EXPECT_TRUE(file && item);
    if (!file || !item)
        return {};
    Q_EMIT file->aboutToShow();
    EXPECT_EQ(item->text(), u"Copy link to this conversation"_qs);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    return QGuiApplication::clipboard()->text();
}

} // namespace

TEST(ThreadHandoffWindow, aLinkFromALaterStartOpensItsConversationAndTheWindowHandsOutItsOwn)
{
    Running r;
    r.app->start();
    QMainWindow *window = mainWindow(r);
    ASSERT_TRUE(window);
    window->resize(1040, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // A link that arrives before the fleet waits for it: the start with a link, the sign-in on its way.
    ASSERT_TRUE(r.startAgain({u"tarsel://thread?route=/app/bot/agents/bo&threadId=t-bo"_qs}));
    ASSERT_TRUE(waitUntil([&] { return r.app->handoffs()->waiting().has_value(); }, 5s));
    r.app->live()->connect(account);
    ASSERT_TRUE(waitUntil([&] { return selected(r) == u"t-bo"_qs && headerName(r) == u"Bo"_qs; }, 10s))
        << selected(r).value_or(u"none"_qs).toStdString();
    EXPECT_FALSE(r.app->handoffs()->waiting());

    // The window's own link names the conversation it shows, in the hand-off's form.
    EXPECT_EQ(copyLink(r), u"tarsel://thread?route=/app/bot/agents/bo&threadId=t-bo"_qs);
    WindowShots::shootLightAndDark(window, u"handoff-conversation"_qs);
    EXPECT_TRUE(AccessibleTree::problems(window).isEmpty())
        << AccessibleTree::problems(window).join(u'\n').toStdString();

    // Another conversation, then the copied link opened from a later start: back to Bo.
    r.app->openConversation(u"t-standup"_qs);
    ASSERT_TRUE(waitUntil([&] { return headerName(r) == u"Standup"_qs; }, 5s));
    const QString roomLink = copyLink(r);
    EXPECT_EQ(roomLink, u"tarsel://thread?route=/app/bot&threadId=t-standup"_qs);
    ASSERT_TRUE(r.startAgain({u"tarsel://thread?route=/app/bot/agents/bo&threadId=t-bo"_qs}));
    ASSERT_TRUE(waitUntil([&] { return selected(r) == u"t-bo"_qs && headerName(r) == u"Bo"_qs; }, 5s));

    // A place this fleet has no conversation for, and a forged thread id: the web bot's page, not a thread.
    ASSERT_TRUE(r.startAgain({u"tarsel://thread?route=/app/bot/task/k-1&threadId=t-elsewhere"_qs}));
    ASSERT_TRUE(waitUntil([&] { return r.app->webBotNavigator()->route() == u"/app/bot/task/k-1"_qs; }, 5s));
    EXPECT_EQ(AppModes::fromStored(r.defaults->stringValue(AppModes::storageKey)), AppMode::tarselBot);
    ASSERT_TRUE(waitUntil([&] { return shell(r) && shell(r)->appMode() == AppMode::tarselBot; }, 5s));
    // In the web bot, the link is its page's, without a thread.
    EXPECT_EQ(copyLink(r), u"tarsel://thread?route=/app/bot/task/k-1"_qs);
    WindowShots::shootLightAndDark(window, u"handoff-web-bot"_qs);
    ASSERT_TRUE(r.startAgain({u"tarsel://thread?route=/app/bot/agents/ada&threadId=t-ada%2F..%2F"_qs}));
    ASSERT_TRUE(
        waitUntil([&] { return r.app->webBotNavigator()->route() == u"/app/bot/agents/ada"_qs; }, 5s));
    EXPECT_EQ(selected(r), u"t-bo"_qs);

    // The room's link from before, once more: the teammates mode and the room.
    ASSERT_TRUE(r.startAgain({roomLink}));
    ASSERT_TRUE(waitUntil([&] { return shell(r) && shell(r)->appMode() == AppMode::teammates; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return headerName(r) == u"Standup"_qs; }, 5s));
    EXPECT_EQ(r.app->mainWindows().size(), 1) << "the running window shows it; no other opens";
}
