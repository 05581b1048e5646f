#pragma once

#include "TarselMacCore/Demo/DemoTicker.h"
#include "TarselMacCore/Demo/FixtureFleet.h"
#include "TarselMacCore/Demo/PrototypeTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The one state object of the offline demo workspace. It keeps everything in memory: nothing is sent,
// written or kept between runs. Views read its properties, follow its signals and call its operations,
// all on the main thread.
class PrototypeModel : public QObject {
    Q_OBJECT
public:
    // Epoch milliseconds now; injectable for tests.
    using Clock = std::function<double()>;

    static constexpr int replyTickMilliseconds = 120;
    static constexpr auto localConversationPrefix = "local-demo-conversation-";
    static constexpr auto streamMessageId = "fixture-stream";

    PrototypeModel(ZuzodozizOrir::Fleet fleet, QHash<QString, QList<ZuzodozizOrir::Message>> transcripts,
                   FixtureFleet fixture, QObject *parent = nullptr);
    ~PrototypeModel() override;

    // A model over the built-in sample data.
    static std::unique_ptr<PrototypeModel> fixture();

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTickerFactory(DemoTickerFactory factory) { m_makeTicker = std::move(factory); }

    // ---- Published state ------------------------------------------------------------------------------
    ViewDestination destination() const { return m_destination; }
    void setDestination(ViewDestination destination);
    const ConversationSelection &selection() const { return m_selection; }
    void setSelection(const ConversationSelection &selection);
    const ZuzodozizOrir::Fleet &fleet() const { return m_fleet; }
    const QHash<QString, QList<ZuzodozizOrir::Message>> &transcripts() const { return m_transcripts; }
    const QList<SampleMemory> &memories() const { return m_memories; }
    const QList<PlanBlock> &plan() const { return m_plan; }
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    const QList<LocalSend> &sends() const { return m_sends; }
    BrowserControl browserControl() const { return m_browserControl; }
    void setBrowserControl(BrowserControl control);
    Appearance appearance() const { return m_appearance; }
    void setAppearance(Appearance appearance);
    bool contextPanelVisible() const { return m_contextPanelVisible; }
    void setContextPanelVisible(bool visible);
    bool streaming() const { return m_streaming; }
    const std::optional<QString> &streamingThreadID() const { return m_streamingThreadID; }

    // ---- Derived values ---------------------------------------------------------------------------------
    std::optional<QString> selectedThreadId() const;
    QList<ZuzodozizOrir::Message> selectedMessages() const;
    bool selectedThreadIsStreaming() const;
    // The newest message of the open conversation whose card still waits for an answer.
    std::optional<ZuzodozizOrir::Message> pendingCardMessage() const;
    int includedBlockCount() const;

    // ---- Operations -------------------------------------------------------------------------------------
    // Adds a pinned local conversation in front of the teammates, opens it and returns its thread id;
    // nothing when there is no teammate to copy it from.
    std::optional<QString> startNewConversation();
    // Appends the trimmed draft to the open conversation as the user's message.
    std::optional<LocalSend> sendDraft();
    // Appends the trimmed text to a thread as the user's message, numbered like a draft's send; the draft
    // and the selection stay as they are. Nothing for blank text or a thread the demo does not hold.
    std::optional<LocalSend> sendText(const QString &threadId, const QString &text);
    // Records the option as the pending card's answer, or with no option dismisses the card.
    void answerPendingCard(const std::optional<QString> &option);
    void setBlockTime(int id, const QString &start);
    void toggleBlock(int id);
    void forgetMemory(int id);
    void resetMemories();

    // Writes a sample reply into the open conversation one word per tick; ignored while one is written.
    void beginStreamingDemo();
    // The same into a given thread, answering that thread's last user message.
    void beginStreamingDemo(const QString &threadId);
    // The card message of a thread that waits for an answer to this request, if any.
    std::optional<ZuzodozizOrir::Message> pendingCard(const QString &threadId,
                                                      const QString &requestId) const;
    // Records the option as the answer of that card, or with no option dismisses it; false when no such
    // card waits.
    bool answerCard(const QString &threadId, const QString &requestId, const std::optional<QString> &option);
    // Ends the running reply at once, keeping the words written so far.
    void stopStreamingDemo();

    // The full sample reply for a prompt, chosen by keyword.
    static QString sampleResponse(const QString &prompt);

Q_SIGNALS:
    void destinationChanged();
    void selectionChanged();
    void fleetChanged();
    void transcriptChanged(const QString &threadId);
    void memoriesChanged();
    void planChanged();
    void draftChanged();
    void sendsChanged();
    void browserControlChanged();
    void appearanceChanged();
    void contextPanelVisibleChanged();
    void streamingChanged();

private:
    struct ReplyRun;
    void tick(const std::shared_ptr<ReplyRun> &run);
    void finishStreaming();
    void setTranscript(const QString &threadId, QList<ZuzodozizOrir::Message> messages);

    ViewDestination m_destination = ViewDestination::today;
    ConversationSelection m_selection;
    ZuzodozizOrir::Fleet m_fleet;
    QHash<QString, QList<ZuzodozizOrir::Message>> m_transcripts;
    QList<SampleMemory> m_memories;
    QList<PlanBlock> m_plan;
    QString m_draft;
    QList<LocalSend> m_sends;
    BrowserControl m_browserControl = BrowserControl::agent;
    Appearance m_appearance = Appearance::system;
    bool m_contextPanelVisible = true;
    bool m_streaming = false;
    std::optional<QString> m_streamingThreadID;

    FixtureFleet m_fixture;
    std::shared_ptr<DemoTicker> m_streamingTimer;
    std::optional<QUuid> m_streamingToken;
    Clock m_clock;
    DemoTickerFactory m_makeTicker;
};

} // namespace TarselMacCore
