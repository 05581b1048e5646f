/*
 * Holds the demo's whole state in memory and changes it through setters and operations that signal
 * afterwards. Conversations are resolved in two steps: the selection names a bot or room, the
 * fleet gives its thread id, and the transcript table gives that thread's messages. Sending,
 * answering a card and opening a conversation each copy a message list or build a new one, then
 * hand it to setTranscript, which stores it and announces the thread. The streaming members are
 * used here just to report the state and to stop the ticker on destruction.
 */
#include "TarselMacCore/Demo/PrototypeModel.h"

#include "TarselMacCore/Demo/WireMessageFactory.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <QDateTime>

namespace TarselMacCore {

using ZuzodozizOrir::Message;

// Members are initialized in their declaration order, where m_memories and m_plan come before
// m_fixture. Both are therefore copied out of the fixture before it is moved from; declaring
// m_fixture ahead of them would leave them reading an emptied object.
PrototypeModel::PrototypeModel(ZuzodozizOrir::Fleet fleet, QHash<QString, QList<Message>> transcripts,
                               FixtureFleet fixture, QObject *parent)
    : QObject(parent)
    , m_fleet(std::move(fleet))
    , m_transcripts(std::move(transcripts))
    , m_memories(fixture.memories)
    , m_plan(fixture.plan)
    , m_fixture(std::move(fixture))
    , m_clock([] { return double(QDateTime::currentMSecsSinceEpoch()); })
    , m_makeTicker(makeTimerTicker)
{
    // Prefers the first bot, then the first room. With neither, the selection is a room with an
    // empty id, which selectedThreadId resolves to nothing because there is no room to match.
    if (!m_fleet.bots.isEmpty())
        m_selection = ConversationSelection::bot(m_fleet.bots.first().id);
    else if (!m_fleet.groups.isEmpty())
        m_selection = ConversationSelection::room(m_fleet.groups.first().id);
    else
        m_selection = ConversationSelection::room(QString());
}

PrototypeModel::~PrototypeModel()
{
    // The ticker is shared and may outlive this object, so it is stopped here. A tick that still
    // arrives finds its QPointer to the model null.
    if (m_streamingTimer)
        m_streamingTimer->stop();
}

std::unique_ptr<PrototypeModel> PrototypeModel::fixture()
{
    FixtureFleet sample = FixtureFleet::standard();
    QHash<QString, QList<Message>> transcripts;
    // Every bot gets an entry, but just "bot-scout" receives the sample conversation; the others
    // start with an empty list.
    for (const auto &bot : sample.fleet.bots)
        transcripts.insert(bot.threadId,
                           bot.id == QLatin1String("bot-scout") ? sample.transcript : QList<Message>());
    // Each room gets its own copy of the same two messages. The ids "r-1" and "r-2" may repeat
    // because messages are looked up within one thread.
    for (const auto &room : sample.fleet.groups) {
        QList<Message> messages;
        if (auto first = WireMessageFactory::user(
                QStringLiteral("r-1"), QStringLiteral("Weekly plan draft is attached to the room bulletin."),
                1724000300000.0))
            messages.append(*first);
        if (auto second = WireMessageFactory::bot(
                QStringLiteral("r-2"),
                QStringLiteral("I will pick this up after the changelog is committed."), 1724000305000.0))
            messages.append(*second);
        transcripts.insert(room.threadId, messages);
    }
    // The fleet is copied before the sample is moved, so the model's working fleet and the fixture
    // it keeps are independent.
    ZuzodozizOrir::Fleet fleet = sample.fleet;
    return std::make_unique<PrototypeModel>(std::move(fleet), std::move(transcripts), std::move(sample));
}

// ---- Published state ------------------------------------------------------------------------------------

void PrototypeModel::setDestination(ViewDestination destination)
{
    // An unchanged value returns without a signal, so a view that writes back what it has just
    // read does not start a loop. The other public setters for single values do the same.
    if (m_destination == destination)
        return;
    m_destination = destination;
    Q_EMIT destinationChanged();
}

void PrototypeModel::setSelection(const ConversationSelection &selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void PrototypeModel::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

void PrototypeModel::setBrowserControl(BrowserControl control)
{
    if (m_browserControl == control)
        return;
    m_browserControl = control;
    Q_EMIT browserControlChanged();
}

void PrototypeModel::setAppearance(Appearance appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    Q_EMIT appearanceChanged();
}

void PrototypeModel::setContextPanelVisible(bool visible)
{
    if (m_contextPanelVisible == visible)
        return;
    m_contextPanelVisible = visible;
    Q_EMIT contextPanelVisibleChanged();
}

void PrototypeModel::setTranscript(const QString &threadId, QList<Message> messages)
{
    // Replaces the thread's whole list and signals even when the new list equals the old one.
    // Callers edit a copy and pass it here, so listeners never see a half-edited transcript.
    m_transcripts.insert(threadId, std::move(messages));
    Q_EMIT transcriptChanged(threadId);
}

// ---- Derived values -------------------------------------------------------------------------------------

std::optional<QString> PrototypeModel::selectedThreadId() const
{
    // Bots and rooms are searched in separate lists, so the kind decides the result when a bot and
    // a room share an id.
    if (m_selection.kind == ConversationSelection::Kind::bot) {
        for (const auto &bot : m_fleet.bots)
            if (bot.id == m_selection.id)
                return bot.threadId;
    } else {
        for (const auto &room : m_fleet.groups)
            if (room.id == m_selection.id)
                return room.threadId;
    }
    return std::nullopt;
}

QList<Message> PrototypeModel::selectedMessages() const
{
    const auto thread = selectedThreadId();
    return thread ? m_transcripts.value(*thread) : QList<Message>();
}

bool PrototypeModel::selectedThreadIsStreaming() const
{
    // The middle test is needed because two empty optionals compare equal; without it, a missing
    // streaming thread would match a selection that resolves to no thread.
    return m_streaming && m_streamingThreadID && m_streamingThreadID == selectedThreadId();
}

std::optional<Message> PrototypeModel::pendingCardMessage() const
{
    const QList<Message> messages = selectedMessages();
    // Messages are stored oldest first, so the backward walk finds the newest pending card.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->card && it->card->isPending())
            return *it;
    return std::nullopt;
}

int PrototypeModel::includedBlockCount() const
{
    return int(
        std::count_if(m_plan.cbegin(), m_plan.cend(), [](const PlanBlock &block) { return block.included; }));
}

// ---- Operations -----------------------------------------------------------------------------------------

std::optional<QString> PrototypeModel::startNewConversation()
{
    // The prefix tells local conversations from the supplied bots. The copy is made from the first
    // bot without it, so a local conversation never serves as the source for another.
    const QString prefix = QString::fromLatin1(localConversationPrefix);
    const auto template_ = std::find_if(m_fleet.bots.cbegin(), m_fleet.bots.cend(),
                                        [&](const auto &bot) { return !bot.id.startsWith(prefix); });
    if (template_ == m_fleet.bots.cend())
        return std::nullopt;
    const auto local = std::count_if(m_fleet.bots.cbegin(), m_fleet.bots.cend(),
                                     [&](const auto &bot) { return bot.id.startsWith(prefix); });
    // Numbers follow the count of local conversations: the first gets id suffix 1 and the plain
    // name "New conversation", the second gets suffix 2 and "New conversation 2". This stays
    // unique as long as local conversations are not removed from the fleet.
    const QString n = QString::number(local + 1);

    // Fields not assigned below keep the source bot's values, so a new field that must not carry
    // over has to be reset here.
    ZuzodozizOrir::Bot conversation = *template_;
    conversation.id = prefix + n;
    conversation.threadId = QStringLiteral("local-demo-thread-") + n;
    conversation.name =
        local == 0 ? QStringLiteral("New conversation") : QStringLiteral("New conversation ") + n;
    conversation.title = conversation.name;
    conversation.description = QStringLiteral("Local sample conversation");
    conversation.notifications = false;
    conversation.unread = false;
    conversation.createdAt = m_clock();
    conversation.busy = false;
    conversation.pinned = true;
    conversation.hidden = false;
    conversation.tasks = QList<ZuzodozizOrir::BotTask>();
    conversation.messages = QList<Message>();
    conversation.activeLeafId = std::nullopt;
    conversation.hasMore = false;

    // The thread id is copied out first because the conversation is moved into the fleet on the
    // next line.
    const QString threadId = conversation.threadId;
    m_fleet.bots.prepend(std::move(conversation));
    Q_EMIT fleetChanged();
    setTranscript(threadId, {});
    // The new bot was prepended, so it is the first one. Fleet and transcript are already in place
    // when selectionChanged fires, so a listener can resolve the thread and read its empty list.
    m_selection = ConversationSelection::bot(m_fleet.bots.first().id);
    Q_EMIT selectionChanged();
    m_destination = ViewDestination::conversations;
    Q_EMIT destinationChanged();
    m_draft.clear();
    Q_EMIT draftChanged();
    return threadId;
}

std::optional<LocalSend> PrototypeModel::sendDraft()
{
    if (ZuzodozizOrir::ComposerText::normalized(m_draft).isEmpty())
        return std::nullopt;
    const auto thread = selectedThreadId();
    if (!thread)
        return std::nullopt;
    auto send = sendText(*thread, m_draft);
    if (!send)
        return std::nullopt;
    // The draft is cleared after the send has succeeded; every earlier return leaves the typed
    // text in place.
    m_draft.clear();
    Q_EMIT draftChanged();
    return send;
}

std::optional<LocalSend> PrototypeModel::sendText(const QString &threadId, const QString &raw)
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(raw);
    if (text.isEmpty())
        return std::nullopt;
    // One counter serves all threads: after two sends the next id is "local-3" and its
    // sessionSendCount is 3. A message the factory refuses adds nothing to m_sends, so its number
    // is used again.
    const QString id = QStringLiteral("local-") + QString::number(m_sends.size() + 1);
    const auto message = WireMessageFactory::user(id, text, m_clock());
    if (!message)
        return std::nullopt;
    QList<Message> messages = m_transcripts.value(threadId);
    messages.append(*message);
    setTranscript(threadId, std::move(messages));
    const LocalSend send{id, text, int(m_sends.size()) + 1};
    m_sends.append(send);
    Q_EMIT sendsChanged();
    return send;
}

void PrototypeModel::answerPendingCard(const std::optional<QString> &option)
{
    const auto pending = pendingCardMessage();
    const auto thread = selectedThreadId();
    // A card without a request id is left alone, because answerCard finds cards by that id.
    if (!pending || !thread || !pending->card->requestId)
        return;
    answerCard(*thread, *pending->card->requestId, option);
}

std::optional<Message> PrototypeModel::pendingCard(const QString &threadId, const QString &requestId) const
{
    const QList<Message> messages = m_transcripts.value(threadId);
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->card && it->card->isPending() && it->card->requestId == requestId)
            return *it;
    return std::nullopt;
}

bool PrototypeModel::answerCard(const QString &threadId, const QString &requestId,
                                const std::optional<QString> &option)
{
    // Looks up the newest pending card for this request, then finds the same message again by id
    // in a list that can be edited. A card already answered or dismissed is not expected to be
    // pending, so a second answer returns false.
    const auto pending = pendingCard(threadId, requestId);
    if (!pending)
        return false;
    QList<Message> messages = m_transcripts.value(threadId);
    for (auto &message : messages) {
        if (message.id != pending->id)
            continue;
        if (option)
            message.card->answered = *option;
        else
            message.card->dismissed = true;
        // The list is moved away while the loop is still open, so the return must follow at once;
        // another pass would walk a moved-from list.
        setTranscript(threadId, std::move(messages));
        return true;
    }
    return false;
}

void PrototypeModel::setBlockTime(int id, const QString &start)
{
    // Changes the first block with this id and stores the text as given, without parsing it. An
    // unknown id changes nothing and sends no signal.
    for (auto &block : m_plan) {
        if (block.id == id) {
            block.start = start;
            Q_EMIT planChanged();
            return;
        }
    }
}

void PrototypeModel::toggleBlock(int id)
{
    for (auto &block : m_plan) {
        if (block.id == id) {
            block.included = !block.included;
            Q_EMIT planChanged();
            return;
        }
    }
}

void PrototypeModel::forgetMemory(int id)
{
    // Removes every memory with this id, and signals even when none matched.
    m_memories.removeIf([id](const SampleMemory &memory) { return memory.id == id; });
    Q_EMIT memoriesChanged();
}

void PrototypeModel::resetMemories()
{
    // m_fixture keeps the memories as they were at construction, so forgotten entries come back in
    // their first order.
    m_memories = m_fixture.memories;
    Q_EMIT memoriesChanged();
}

} // namespace TarselMacCore

#include "moc_PrototypeModel.cpp"
