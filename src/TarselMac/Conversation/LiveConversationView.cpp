/*
 * Shows the conversation pane: it chooses one conversation from the fleet and the window's
 * selection, builds the widgets for it and keeps them in step with the session. A change to
 * another conversation deletes the whole content and builds it anew in rebuild, while a change
 * within the same one updates the widgets in place, so that typing, focus and edits survive.
 * Session notices arrive by thread or by teammate and lead to the matching refresh method, which
 * syncs its rows by key. The pane also reports which thread is in front of the user, and opens the
 * settings, call and other tool sheets on the window.
 */
#include "TarselMac/Conversation/LiveConversationView.h"

#include "TarselMacCore/Shell/LiveWindowState.h"

#include "Platform/SystemSpeechOutput.h"
#include "TarselMac/Accessibility/AccessibleNotice.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/FilePicker.h"
#include "TarselMac/Conversation/FirstAgentView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Conversation/SendStatusRows.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMac/Conversation/WelcomeQuestionCard.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMac/Voice/CallView.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "TarselMacCore/Messages/SpokenMessages.h"
#include "TarselMacCore/Voice/Dictation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Kind = ConversationChoice::Kind;

namespace {

RoundedBox::Look canvasLook()
{
    return {&TarselAppearance::canvas(), {}, nullptr, 1, 1, 0};
}

QWidget *placeholder(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("no-conversation"));
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(ViewInk::symbolLabel(QStringLiteral("bubble.left.and.text.bubble.right"),
                                           TarselAppearance::secondaryInk().resolve(parent), 40, page),
                      0, Qt::AlignHCenter);
    QLabel *title = ViewInk::styledLabel(QStringLiteral("No conversation selected"), TextStyle::title3, page,
                                         QStringLiteral("title"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

// An empty column for status rows. KeyedRowStack casts the slot's layout to a box layout, and
// clear and statusRows use it untested, so a slot must keep the layout made here.
QWidget *stack(QWidget *parent, const QString &name)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(name);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

// Empties a slot but keeps it and its layout for the next row. The widgets are deleted at once, so
// a caller holding pointers to them has to null those itself.
void clear(QWidget *slot)
{
    while (QLayoutItem *item = slot->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A strip on the canvas with `content` centred at no more than `maximumWidth` (none when 0).
QWidget *canvasStrip(QWidget *content, int maximumWidth, QMargins margins, QWidget *parent)
{
    auto *strip = new RoundedBox(canvasLook(), parent);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    content->setParent(strip);
    if (maximumWidth > 0)
        content->setMaximumWidth(maximumWidth);
    row->addWidget(content, 1);
    // The content has stretch 1 and the spacers 0, so it takes the width first and the spacers
    // share what is left beyond its maximum. With a maximum of 600 and 800 between the margins,
    // each side gets 100. Without a maximum the content fills the strip.
    if (maximumWidth > 0) {
        row->insertStretch(0, 0);
        row->addStretch(0);
    }
    return strip;
}

} // namespace

// Parts that the caller leaves out get a substitute: read marks and a welcome question without a
// factory are made on a null source, so later calls need no test for them. The initialisers read
// m_links and not `links`, which has been moved from by then.
LiveConversationView::LiveConversationView(ConversationLinks links, LiveWindowState *window,
                                           Collaborators collaborators, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_window(window)
    , m_collaborators(std::move(collaborators))
    , m_layout(new QVBoxLayout(this))
    , m_replyNotice(new AccessibleNotice(this))
    , m_readMarks(m_links.readMarks ? m_links.readMarks(this) : new ReadMarks(nullptr, this))
    , m_welcome(m_links.welcome ? m_links.welcome(this) : new WelcomeQuestion(nullptr, this))
{
    setObjectName(QStringLiteral("live-conversation"));
    if (!m_collaborators.filePicker)
        m_collaborators.filePicker = std::make_shared<DialogFilePicker>();
    if (!m_collaborators.delay)
        m_collaborators.delay = defaultConversationDelay();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // A fleet change is acted on once the turn's notices are delivered, when every store agrees again.
    if (m_links.fleet)
        connect(m_links.fleet, &FleetStore::assigned, this, [this] { m_fleetChanged = true; });
    if (m_links.changes)
        connect(m_links.changes, &SessionChanges::anyChanged, this, &LiveConversationView::sessionChanged);
    if (m_window)
        connect(m_window, &LiveWindowState::selectionChanged, this, &LiveConversationView::selectionChanged);
    // Queued: the card whose button sent the answer may be replaced.
    connect(m_welcome, &WelcomeQuestion::changed, this, &LiveConversationView::refreshTeammateRows,
            Qt::QueuedConnection);

    // Escape stops the shown teammate's reply while focus is anywhere in the pane.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &LiveConversationView::stopShownTeammate);

    // Last, because the widgets it builds are handed the file picker and the delay filled in
    // above.
    rebuild();
}

// Runs after any session change and decides between three answers: nothing to do, new records for
// the conversation shown, or another conversation.
void LiveConversationView::sessionChanged()
{
    // Only a fleet change can choose another conversation or change the records shown; a streamed reply
    // alone touches none of this.
    if (!m_links.fleet || !std::exchange(m_fleetChanged, false))
        return;
    const ConversationChoice next = ConversationChoice::choose(m_links.fleet->fleet(), selectedThreadId());
    if (!next.sameConversation(m_choice)) {
        rebuild();
        return;
    }
    // Stored before the refreshes, since refreshHeader hands on the bot or room found in m_choice.
    m_choice = next;
    refreshHeader();
    if (m_composer)
        m_composer->refresh();
    if (m_roomComposer)
        m_roomComposer->refresh();
}

// Empty both without a window and without a selection; ConversationChoice::choose then decides
// from the fleet alone.
std::optional<QString> LiveConversationView::selectedThreadId() const
{
    return m_window ? m_window->selectedThreadId() : std::nullopt;
}

void LiveConversationView::selectionChanged()
{
    if (!m_links.fleet)
        return;
    // Selecting the conversation already shown must not rebuild it, which would lose the focus and
    // an unfinished edit in a card.
    const ConversationChoice next = ConversationChoice::choose(m_links.fleet->fleet(), selectedThreadId());
    if (!next.sameConversation(m_choice))
        rebuild();
}

// Called by rebuild for each new content widget, which goes along with the subscriptions. The
// empty page and the first-agent page return before this call, so they follow no thread.
void LiveConversationView::followShownConversation()
{
    if (!m_links.changes || !m_content)
        return;
    using Flag = SessionChanges::Flag;
    SessionChanges *changes = m_links.changes;
    // Sends, answers and the transcript (a card arriving or answered) are the thread's; a stop and the
    // teammate's record are the teammate's. Each notice syncs the rows, which touches only rows whose
    // value changed. The composers follow what enables them: a room's sends, a teammate's stop.
    changes->subscribe(SessionChanges::Entity::thread, m_choice.threadId(), m_content,
                       [this](SessionChanges::Flags flags) {
                           // One notice may carry several flags, so each is tested on its own
                           // rather than as alternatives.
                           if (flags & Flag::PendingSends) {
                               refreshSendRows();
                               if (m_roomComposer)
                                   m_roomComposer->refresh();
                           }
                           if (flags & (Flag::Transcript | Flag::Approval))
                               refreshTeammateRows();
                       });
    if (m_choice.kind == Kind::teammate) {
        changes->subscribe(SessionChanges::Entity::teammate, m_choice.bot.id, m_content,
                           [this](SessionChanges::Flags flags) {
                               if (!(flags & (Flag::Stop | Flag::Record)))
                                   return;
                               // Reads the fleet itself, because m_choice may still hold the
                               // record from before this notice.
                               announceFinishedReply();
                               refreshTeammateRows();
                               if (m_composer)
                                   m_composer->refresh();
                           });
    }
}

// Replaces everything in the pane, in a fixed order: choose, drop the old widgets and each pointer
// to them, report the thread shown, build, subscribe, then fill the rows.
void LiveConversationView::rebuild()
{
    m_choice = m_links.fleet ? ConversationChoice::choose(m_links.fleet->fleet(), selectedThreadId())
                             : ConversationChoice{};
    // Takes the header, transcript, rows and composer with it as its children. The pointers below
    // are nulled straight after, since the other methods test them to learn what the present
    // conversation has.
    delete m_content;
    m_header = nullptr;
    m_transcript = nullptr;
    m_store = nullptr;
    m_sendRows = m_cardSlot = m_noticeSlot = m_recoverySlot = nullptr;
    // The stacks hold a slot and a list of rows; resetting them forgets the rows deleted with the
    // old content.
    m_teammateSends.reset(nullptr);
    m_roomSends.reset(nullptr);
    m_notices.reset(nullptr);
    m_recoveries.reset(nullptr);
    m_card = nullptr;
    m_welcomeCard = nullptr;
    m_composer = nullptr;
    m_roomComposer = nullptr;
    // Placed ahead of the early returns, so that moving to a page without a conversation also
    // withdraws the thread reported before.
    reportShown();

    m_content = new RoundedBox(canvasLook(), this);
    m_content->setObjectName(QStringLiteral("conversation-content"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_layout->addWidget(m_content);

    // These two pages have no header, rows or composer; the pointers stay null and the refresh
    // methods pass over them.
    if (m_choice.kind == Kind::empty) {
        column->addWidget(placeholder(m_content));
        return;
    }
    if (m_choice.kind == Kind::firstAgent) {
        column->addWidget(new FirstAgentView(m_links.firstAgent, m_content));
        return;
    }
    const bool room = m_choice.kind == Kind::room;
    auto *header =
        new ConversationHeader(m_choice, m_links.header,
                               {TeammateTool::memory, TeammateTool::changes, TeammateTool::activity,
                                TeammateTool::call, TeammateTool::settings},
                               m_content);
    connect(header, &ConversationHeader::toolRequested, this, &LiveConversationView::openTool);
    m_header = header;
    column->addWidget(m_header);
    column->addWidget(ViewInk::hairline(m_content, QStringLiteral("divider")));
    // May be null, for instance without a transcript link; the code below tests m_store before it
    // reads messages.
    m_store = m_links.transcript ? m_links.transcript(m_choice.threadId()) : nullptr;
    m_transcript = new LiveTranscriptView(m_store, room, m_collaborators.delay, m_content);
    if (!room)
        m_transcript->setTeammateName(m_choice.bot.name);
    m_transcript->setSpeaker(m_collaborators.speaker);
    m_transcript->followReveals(m_window);
    column->addWidget(m_transcript, 1);
    m_sendRows = stack(m_content, QStringLiteral("send-rows"));
    (room ? m_roomSends.reset(m_sendRows) : m_teammateSends.reset(m_sendRows));
    column->addWidget(m_sendRows);
    // A room gets its composer across the full pane, as 0 means no maximum width. A teammate also
    // gets slots for a card, an answer's notice and a stop's recovery, stacked between the sends
    // and the composer.
    if (room) {
        m_roomComposer = new RoomComposer(m_links.sends, m_window, m_choice.room, m_content);
        column->addWidget(canvasStrip(m_roomComposer, 0, QMargins(20, 14, 20, 14), m_content));
    } else {
        m_cardSlot = stack(m_content, QStringLiteral("card-slot"));
        m_noticeSlot = stack(m_content, QStringLiteral("notice-slot"));
        m_recoverySlot = stack(m_content, QStringLiteral("recovery-slot"));
        column->addWidget(m_cardSlot);
        column->addWidget(m_noticeSlot);
        column->addWidget(m_recoverySlot);
        m_notices.reset(m_noticeSlot);
        m_recoveries.reset(m_recoverySlot);
        m_composer =
            new LiveComposer(m_links.composer, m_window, m_choice.bot, m_collaborators.filePicker, m_content);
        column->addWidget(
            canvasStrip(m_composer, ConversationParts::rowMaximumWidth, QMargins(20, 14, 20, 14), m_content));
    }
    // The starting point for announceFinishedReply. Opening an idle teammate announces nothing,
    // while one that is already working is announced when it finishes.
    m_teammateBusy = !room && m_choice.bot.busy.value_or(false);
    followShownConversation();
    // The subscriptions tell only of later changes, so what is already pending is shown by filling
    // the rows once here.
    refreshSendRows();
    refreshTeammateRows();
}

// Speaks a teammate's reply to assistive technology once, at the moment its work ends.
void LiveConversationView::announceFinishedReply()
{
    if (m_choice.kind != Kind::teammate || !m_links.fleet)
        return;
    // A missing busy flag and a teammate gone from the fleet both count as not working.
    bool busy = false;
    for (const ZuzodozizOrir::Bot &candidate : m_links.fleet->fleet().bots) {
        if (candidate.id == m_choice.bot.id)
            busy = candidate.busy.value_or(false);
    }
    // The exchange stores the new state and yields the old, and only the step from busy to idle
    // gets past. Idle to busy stops at the first test and busy to busy at the second. It stands
    // first so that the state is kept up even without a store.
    if (!std::exchange(m_teammateBusy, busy) || busy || !m_store)
        return;
    if (const auto reply = SpokenMessages::finishedReply(m_store->messages(), m_choice.bot.name))
        m_replyNotice->say(*reply);
}

BotSettingsView *LiveConversationView::settingsSheet() const
{
    return m_settingsSheet;
}

CallView *LiveConversationView::callSheet() const
{
    return m_callSheet;
}

// The call ends first. The call sheet belongs to the window, so it would not go with this view,
// and it holds a plain pointer to the controller; it is deleted here while m_call still exists, as
// members are destroyed only after this body.
LiveConversationView::~LiveConversationView()
{
    if (m_call)
        m_call->hangUp();
    delete m_callSheet;
    delete m_settingsSheet;
}

void LiveConversationView::openTool(TeammateTool tool, const ZuzodozizOrir::Bot &bot)
{
    switch (tool) {
    case TeammateTool::settings: {
        // One settings sheet at a time: a second request leaves the open one, and what was typed
        // in it, alone.
        if (m_settingsSheet)
            return;
        if (!m_links.settingsSheet)
            return;
        m_settingsSheet = m_links.settingsSheet(bot, window());
        if (!m_settingsSheet)
            return;
        // Closing is idempotent: a save that ends after Cancel asks again, and nothing is left to close.
        BotSettingsView *sheet = m_settingsSheet;
        connect(sheet, &BotSettingsView::closeRequested, this, [this, sheet] {
            if (m_settingsSheet == sheet)
                sheet->close();
        });
        sheet->open();
        return;
    }
    case TeammateTool::call: {
        // m_call is set from here until the sheet finishes, so a second request during a call does
        // nothing.
        if (m_call || !m_links.call)
            return;
        // Each call has a listener and a voice of its own, never read-aloud's (though of its kind).
        std::unique_ptr<TarselMacCore::CallListener> listener =
            m_collaborators.makeCallListener ? m_collaborators.makeCallListener()
                                             : std::make_unique<TarselMacCore::Dictation>();
        // The first choice available wins: the caller's own factory, then a new voice from the
        // read-aloud speaker, then the system's speech.
        std::unique_ptr<Platform::SpeechOutput> voice =
            m_collaborators.makeCallVoice ? m_collaborators.makeCallVoice()
            : m_collaborators.speaker     ? m_collaborators.speaker->newVoice()
                                          : std::make_unique<Platform::SystemSpeechOutput>();
        m_call = std::make_unique<CallController>(bot, m_links.call(bot), std::move(listener),
                                                  std::move(voice), m_collaborators.speaker);
        // The sheet is built on the controller, so the controller has to exist first.
        m_callSheet = new CallView(m_call.get(), window());
        m_callSheet->setAttribute(Qt::WA_DeleteOnClose);
        // However the sheet closes, no call outlives it: it hangs up before the call is let go.
        connect(m_callSheet, &QDialog::finished, this, [this] {
            if (m_call)
                m_call->hangUp();
            m_call.reset();
        });
        // The sheet is open before the call starts, so the call's first steps already have a place
        // to show.
        m_callSheet->open();
        m_call->start();
        return;
    }
    // These tools share one link, which gets the tool as an argument; without the link the request
    // does nothing.
    case TeammateTool::memory:
    case TeammateTool::activity:
    case TeammateTool::changes:
        if (m_links.openSheet)
            m_links.openSheet(tool, bot, window());
        return;
    }
}

// Hands the records in m_choice to the header, the composer and the transcript, not only to the
// header. A rename thus reaches the title, the field's prompt and the transcript without a
// rebuild.
void LiveConversationView::refreshHeader()
{
    if (auto *header = qobject_cast<ConversationHeader *>(m_header))
        header->update(m_choice);
    if (m_composer)
        m_composer->setBot(m_choice.bot);
    if (m_transcript && m_choice.kind == Kind::teammate)
        m_transcript->setTeammateName(m_choice.bot.name);
    if (m_roomComposer)
        m_roomComposer->setRoom(m_choice.room);
}

// Centres a row at the transcript's row width with 8 below it. The strip is made without a parent;
// adding it to a slot's layout gives it one.
QWidget *LiveConversationView::inset(QWidget *row)
{
    return ConversationParts::centred(row, ConversationParts::rowMaximumWidth, QMargins(16, 0, 16, 8),
                                      nullptr);
}

// Shows the sends of this thread that the store still lists. Each row is keyed by the send's id:
// if one of two sends changes its state, its row is made anew and the other keeps its widget, its
// focus and its hover.
void LiveConversationView::refreshSendRows()
{
    if (!m_sendRows || !m_links.sends)
        return;
    const QString threadId = m_choice.threadId();
    if (m_choice.kind == Kind::teammate) {
        QList<std::pair<QString, PendingSend>> rows;
        // The store lists the sends of other threads as well, so they are filtered here.
        for (const PendingSend &pending : m_links.sends->teammateSends()) {
            if (pending.threadId == threadId)
                rows.append({pending.id, pending});
        }
        // The buttons capture the send's id by value and the window weakly, so a click does not
        // depend on the list read here.
        m_teammateSends.sync(rows,
                             [this, dismiss = m_links.dismissSend](const PendingSend &pending) -> QWidget * {
                                 return new PendingSendRow(
                                     pending,
                                     [dismiss, id = pending.id] {
                                         if (dismiss)
                                             dismiss(id);
                                     },
                                     [window = m_window, id = pending.id] {
                                         if (window)
                                             window->putBack(id);
                                     },
                                     m_sendRows);
                             });
    } else {
        // The same for rooms, with a row type that can be dismissed but offers no way to put the
        // text back.
        QList<std::pair<QString, PendingRoomSend>> rows;
        for (const PendingRoomSend &pending : m_links.sends->roomSends()) {
            if (pending.threadId == threadId)
                rows.append({pending.id, pending});
        }
        m_roomSends.sync(
            rows, [this, dismiss = m_links.dismissRoomSend](const PendingRoomSend &pending) -> QWidget * {
                return new RoomSendStatusRow(
                    pending,
                    [dismiss, id = pending.id] {
                        if (dismiss)
                            dismiss(id);
                    },
                    m_sendRows);
            });
    }
}

// Brings the three teammate slots up to date in turn: the card, the notice on an answer and the
// recovery of a stop. It runs on many notices and may run without a change, so each part keeps a
// widget that still fits.
void LiveConversationView::refreshTeammateRows()
{
    if (m_choice.kind != Kind::teammate || !m_cardSlot || !m_links.fleet)
        return;
    const ZuzodozizOrir::Bot &bot = m_choice.bot;
    // The thread as the transcript shows it: empty once its store went with the thread.
    static const QList<ZuzodozizOrir::Message> none;
    const QList<ZuzodozizOrir::Message> &messages = m_store ? m_store->messages() : none;

    // The card: a new card message gets a new card, so an edit never carries over to another request. It
    // is handed the teammate's record as the fleet holds it now.
    const ZuzodozizOrir::Bot *current = nullptr;
    for (const ZuzodozizOrir::Bot &candidate : m_links.fleet->fleet().bots) {
        if (candidate.id == bot.id) {
            current = &candidate;
            break;
        }
    }
    // Without a current record for the teammate no request is shown, as the card cannot do without
    // one. `current` points into the fleet's list and is used only within this call.
    const ZuzodozizOrir::Message *waiting = current ? waitingApprovalCard(messages) : nullptr;
    // Without a request waiting, a new teammate's welcome question takes the card's place.
    const std::optional<ZuzodozizOrir::Message> question =
        waiting ? std::nullopt : m_welcome->waitingCard(bot);
    // The same message id means the same request, so the card is updated in place and an edit
    // begun in it stays.
    if (waiting && m_card && m_card->message().id == waiting->id) {
        m_card->update(*current, *waiting);
    } else if (question && m_welcomeCard && m_welcomeCard->card().id == question->id) {
        m_welcomeCard->refresh();
    } else {
        // Reached for a different card and also when none is wanted any more; in the second case
        // the slot stays empty. Both pointers are nulled as their widgets go, so at most one is
        // set afterwards.
        clear(m_cardSlot);
        m_card = nullptr;
        m_welcomeCard = nullptr;
        if (waiting) {
            ApprovalLinks answers = m_links.answers;
            // A function and not a value, so that the card can ask which thread is selected when
            // it needs to know, rather than when it was built.
            answers.windowThread = [window = m_window]() -> std::optional<QString> {
                return window ? window->selectedThreadId() : std::nullopt;
            };
            m_card = new LiveApprovalCard(std::move(answers), *current, *waiting);
            m_cardSlot->layout()->addWidget(inset(m_card));
        } else if (question) {
            m_welcomeCard = new WelcomeQuestionCard(m_welcome, bot, *question);
            m_cardSlot->layout()->addWidget(inset(m_welcomeCard));
        }
    }
    m_cardSlot->setVisible(m_card || m_welcomeCard);

    // Holds one notice or none. The key joins thread and request, so a notice about another
    // request gets a row of its own instead of inheriting the old one's.
    QList<std::pair<QString, ApprovalResponseNotice>> notices;
    const auto notice =
        m_links.answers.answers ? m_links.answers.answers->latestNotice(bot.threadId) : std::nullopt;
    if (notice && ConversationRules::showsApprovalNotice(*notice, messages))
        notices.append({approvalResponseKey(notice->threadId, notice->requestId), *notice});
    // The notice is copied into the retry callback, which still names the right request after this
    // list is gone.
    m_notices.sync(notices, [this, retry = m_links.retryAnswer](const ApprovalResponseNotice &shown) {
        return inset(new LiveApprovalResponseStatusRow(shown, [retry, shown] {
            if (retry)
                retry(shown.threadId, shown.requestId);
        }));
    });

    QList<std::pair<QString, StopReplyState>> recoveries;
    // Only a state with a recovery is listed, which is what lets the row below read it without a
    // test. Once it is cleared, the sync removes the row and hides the slot.
    if (const StopReplyState stop = m_links.composer.stops.state(bot.id); stop.recovery)
        recoveries.append({bot.id, stop});
    m_recoveries.sync(recoveries, [this, bot](const StopReplyState &stop) {
        return inset(new StopReplyRecoveryRow(m_links.composer.stops, bot, *stop.recovery));
    });
}

// Lists the rows as they stand from top to bottom, leaving out the strips around them. A room has
// only the send slot; the others are null and skipped.
QList<QWidget *> LiveConversationView::statusRows() const
{
    QList<QWidget *> rows;
    for (QWidget *slot : {m_sendRows, m_cardSlot, m_noticeSlot, m_recoverySlot}) {
        if (!slot)
            continue;
        for (int i = 0; i < slot->layout()->count(); ++i) {
            QWidget *row = slot->layout()->itemAt(i)->widget();
            // Inset rows hold their row as the strip's one child widget.
            if (auto *inner = row->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                rows.append(row->objectName().isEmpty() ? inner : row);
            else
                rows.append(row);
        }
    }
    return rows;
}

// A thread counts as shown only if the pane is visible, its window is active and the page is a
// conversation; otherwise nothing is reported. With a teammate open behind another window, for
// example, the result is empty until the window is active again.
void LiveConversationView::reportShown()
{
    const bool inFront = isVisible() && window()->isActiveWindow();
    const bool conversation = m_choice.kind == Kind::teammate || m_choice.kind == Kind::room;
    m_readMarks->setShown(inFront && conversation ? std::optional(m_choice.threadId()) : std::nullopt);
}

bool LiveConversationView::event(QEvent *event)
{
    // The base class handles the event first, so the report reads the state after it.
    const bool handled = QWidget::event(event);
    // A window passes its activation down to its children as WindowActivate and WindowDeactivate; only
    // the window itself gets ActivationChange.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        reportShown();
    return handled;
}

void LiveConversationView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // This reaches the pane only when it is a window itself; inside another window, event above
    // does the work.
    if (event->type() == QEvent::ActivationChange)
        reportShown();
}

void LiveConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportShown();
}

void LiveConversationView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    reportShown();
}

// Escape goes by the button's visibility, so key and button follow the same rule and an idle
// teammate is left alone. In a room there is no m_composer and the key does nothing.
void LiveConversationView::stopShownTeammate()
{
    if (m_composer && m_composer->stopButton() && m_composer->stopButton()->isVisible())
        m_composer->stopButton()->press();
}

} // namespace TarselMac

#include "moc_LiveConversationView.cpp"
