/*
 * Fills the ConversationLinks through which a conversation view reaches the live session. A few
 * stores are fetched once while the links are built; the rest are functions that go back to the
 * session each time they are called. Those functions share a guarded pointer, so the links may
 * outlive the session. Memory, activity and changes sheets open through one function that switches
 * on the tool, while a call and the settings have links of their own.
 */
#include "TarselMac/Conversation/LiveConversationView.h"

#include "Platform/DesktopOpener.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMac/Worktree/TaskWorktreeView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"

namespace TarselMac {

using TarselMacCore::LiveSessionModel;

namespace {

// The Changes sheet of the teammate's current task over the signed-in account's server; nothing opens
// without one.
void openChanges(LiveSessionModel *live, const ZuzodozizOrir::Bot &bot, QWidget *parent)
{
    // A null session is accepted because openSheet hands over its guarded pointer, which may have
    // been cleared by the time a tool is pressed.
    const std::shared_ptr<TarselMacCore::SessionRoot> root = live ? live->sessionRoot() : nullptr;
    if (!root)
        return;
    auto *sheet = new TeammateSheet(QStringLiteral("changes-sheet"), QSize(900, 620), parent);
    // The close callback is kept by the view and may run late. The guarded pointer turns null when
    // the sheet is destroyed, so the callback then does nothing instead of touching a deleted
    // widget.
    QPointer<TeammateSheet> guard(sheet);
    auto *model = new TarselMacCore::TaskWorktreeReviewModel(bot.id, bot.threadId,
                                                             TarselMacCore::SessionRoot::taskWorktrees(root));
    sheet->setContent(new TaskWorktreeView(
        model,
        [guard] {
            if (guard)
                guard->close();
        },
        Platform::DesktopOpener::system(), sheet));
    sheet->open();
}

} // namespace

ConversationLinks ConversationLinks::of(LiveSessionModel *live)
{
    // Without a session the links stay default-constructed and none of the functions below is set.
    if (!live)
        return {};
    // QPointer clears itself when the session is destroyed. Capturing the raw pointer in the
    // functions below would leave it dangling there.
    QPointer<LiveSessionModel> session(live);
    ConversationLinks links;
    // These three are read now and keep what the session returned at this moment, unlike the
    // transcript, which is looked up by thread on each call.
    links.fleet = live->fleetStore();
    links.changes = live->changes();
    links.sends = live->sendStore();
    links.transcript = [session](const QString &threadId) -> TarselMacCore::TranscriptStore * {
        return session ? session->transcriptStore(threadId) : nullptr;
    };
    links.composer = ComposerLinks::of(live);
    links.answers = ApprovalLinks::of(live);
    links.header = ConversationHeaderLinks::of(live);
    links.firstAgent = TarselMacCore::FirstAgentLinks::of(live);
    // A dismissal that arrives after the session has gone is dropped silently, as are the two
    // session calls after it.
    links.dismissSend = [session](const QString &id) {
        if (session)
            session->dismissPendingSend(id);
    };
    links.dismissRoomSend = [session](const QString &id) {
        if (session)
            session->dismissRoomSend(id);
    };
    links.retryAnswer = [session](const QString &threadId, const QString &requestId) {
        if (session)
            session->retryApproval(threadId, requestId);
    };
    // Each call makes a new object for the given owner; the session is passed on as it is, null
    // included.
    links.readMarks = [session](QObject *owner) { return new TarselMacCore::ReadMarks(session, owner); };
    links.welcome = [session](QObject *owner) { return new TarselMacCore::WelcomeQuestion(session, owner); };
    links.call = [session](const ZuzodozizOrir::Bot &bot) { return CallController::Links::of(session, bot); };
    links.settingsSheet = [session](const ZuzodozizOrir::Bot &bot, QWidget *parent) -> BotSettingsView * {
        return new BotSettingsView(session, bot, std::nullopt, parent);
    };
    links.openSheet = [session](TarselMacCore::TeammateTool tool, const ZuzodozizOrir::Bot &bot,
                                QWidget *parent) {
        switch (tool) {
        case TarselMacCore::TeammateTool::memory:
            TeammateSheets::openMemory(session, bot, parent);
            return;
        case TarselMacCore::TeammateTool::activity:
            TeammateSheets::openActivity(session, bot, parent);
            return;
        case TarselMacCore::TeammateTool::changes:
            openChanges(session, bot, parent);
            return;
        // Nothing opens here for these two, since the call and settingsSheet links cover them.
        // They are listed instead of a default so that the compiler can warn when a new tool is
        // not handled.
        case TarselMacCore::TeammateTool::call:
        case TarselMacCore::TeammateTool::settings:
            return;
        }
    };
    return links;
}

} // namespace TarselMac
