// Nothing typed is lost across a start: in the whole application on its own server, text typed into two
// teammates' composers is on disk a moment later (what a crash or a kill leaves), and after quitting and
// starting again the window opens on the conversation the user left, with both drafts in their composers.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Accounts/AccountDataFile.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/Shell/ComposerArchive.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"

#include <QFile>
#include <QListView>
#include <QPlainTextEdit>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;
using TestSupport::waitUntil;

namespace {

// Chooses the teammate's row in the sidebar with the pointer.
void chooseTeammate(QMainWindow *window, const QString &botId)
{
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell && shell->sidebar());
    TarselMac::FleetSidebar *sidebar = shell->sidebar();
    QRect rect;
    ASSERT_TRUE(waitUntil([&] {
        const int row = sidebar->rows()->rowOf(TarselMacCore::FleetRowKind::teammate, botId);
        rect = row < 0 ? QRect() : sidebar->list()->visualRect(sidebar->rows()->index(row, 0));
        return !rect.isEmpty();
    })) << "the sidebar does not list "
        << botId.toStdString();
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, rect.center());
}

// The composer of the conversation shown, once it shows the teammate's thread.
QPlainTextEdit *composerOf(QMainWindow *window, LiveSessionModel *live, const QString &threadId)
{
    QPlainTextEdit *field = nullptr;
    const bool shown = waitUntil([&] {
        auto *shell = window->findChild<TarselMac::LiveShellView *>();
        if (!shell || shell->windowState()->selectedThreadId() != threadId || !shell->detailContent() ||
            shell->detailContent()->objectName() != u"live-conversation")
            return false;
        field = newest<QPlainTextEdit>(window, u"composer-field"_qs);
        return field && field->isVisible();
    });
    EXPECT_TRUE(shown) << "no composer for " << threadId.toStdString();
    Q_UNUSED(live);
    return shown ? field : nullptr;
}

} // namespace

TEST(DraftsAcrossStartsWindow, twoTeammatesDraftsAndTheLastConversationComeBackAfterQuitting)
{
    if (!runsHere(
            u"DraftsAcrossStartsWindow.twoTeammatesDraftsAndTheLastConversationComeBackAfterQuitting"_qs))
        return;

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(u"drafts@example.test"_qs));
    LiveSessionModel *live = running.app->live();
    const TarselMacCore::ZerezuvAccount account = *live->account();
    ASSERT_TRUE(running.openWorkspace());
    QPushButton *createFirst = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (createFirst = newest<QPushButton>(running.window, u"first-agent-create"_qs)); },
        std::chrono::seconds(20)));
    QTest::mouseClick(createFirst, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    {
        const TarselMacCore::TarselTransport api(account);
        auto made =
            api.core().sendJson(api.core().request("POST", u"/api/bots"_qs, {}, nlohmann::json::object()));
        TestSupport::runTask(std::move(made), std::chrono::seconds(20));
    }
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 2; }, std::chrono::seconds(20)));
    const ZuzodozizOrir::Bot first = live->fleet().bots.at(0);
    const ZuzodozizOrir::Bot second = live->fleet().bots.at(1);

    // Typed as a person types, into each teammate's composer; the second is the one left open.
    const QString firstDraft = u"Check the launch list before noon"_qs;
    const QString secondDraft = u"Half a thought about the budget"_qs;
    for (const auto &[teammate, text] : {std::pair{first, firstDraft}, std::pair{second, secondDraft}}) {
        chooseTeammate(running.window, teammate.id);
        if (HasFatalFailure())
            return;
        QPlainTextEdit *field = composerOf(running.window, live, teammate.threadId);
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        ASSERT_EQ(field->toPlainText(), text);
    }
    shoot(running.window, u"drafts-before-quit"_qs);

    // On disk while the application still runs: what a crash or kill -9 now would leave.
    const QString file =
        TarselMacCore::ComposerArchive::filePath(TarselMacCore::AccountDataFile::key(account));
    ASSERT_TRUE(waitUntil([&] {
        QFile kept(file);
        if (!kept.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = kept.readAll();
        return bytes.contains(firstDraft.toUtf8()) && bytes.contains(secondDraft.toUtf8());
    })) << file.toStdString();

    running.restart();
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(waitUntil([&] { return running.gate()->slot() == TarselMac::GateView::Slot::shell; },
                          std::chrono::seconds(30)))
        << "the saved session did not bring the second start to the signed-in window";
    live = running.app->live();
    // Back where the user left: the second teammate's conversation, not Ask Tarsel.
    QPlainTextEdit *field = composerOf(running.window, live, second.threadId);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), secondDraft);
    shoot(running.window, u"drafts-after-start"_qs);
    chooseTeammate(running.window, first.id);
    if (HasFatalFailure())
        return;
    field = composerOf(running.window, live, first.threadId);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), firstDraft);
}
