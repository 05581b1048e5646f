// The sample reply of the offline demo: chosen by keyword and written one word per tick.
#include "TarselMacCore/Demo/PrototypeModel.h"

#include "TarselMacCore/Demo/WireMessageFactory.h"

#include <QPointer>

namespace TarselMacCore {

using ZuzodozizOrir::Message;

// What one running reply carries from tick to tick.
struct PrototypeModel::ReplyRun {
    QStringList words;
    // Index of the word the next tick writes; once it equals the word count, the next tick ends
    // the reply.
    qsizetype next = 0;
    // The whole text so far, since each tick replaces the message text instead of adding to it.
    QString written;
    QString threadId;
    // Compared with the model's current token, so a late tick of an old reply cannot write into a
    // newer one.
    QUuid token;
    // Weak because the ticker's callback holds this run; a shared pointer here could make the two
    // keep each other alive.
    std::weak_ptr<DemoTicker> ticker;

    void stopOwnTicker() const
    {
        if (auto own = ticker.lock())
            own->stop();
    }
};

QString PrototypeModel::sampleResponse(const QString &prompt)
{
    const QString lowered = prompt.toLower();
    QString reply;
    // The order matters: "plan today's meeting" gets the meeting reply. The tests match parts of
    // words, so "Monday" counts as "day".
    if (lowered.contains(QLatin1String("meeting")))
        reply = QStringLiteral(
            "Write down the decision you need, bring one useful detail, and finish with a clear "
            "owner and next step.");
    else if (lowered.contains(QLatin1String("today")) || lowered.contains(QLatin1String("plan")) ||
             lowered.contains(QLatin1String("day")))
        reply = QStringLiteral(
            "Choose one important outcome, reserve a focused hour for it, and leave breathing room "
            "around the meetings already on your calendar.");
    else
        reply = QStringLiteral(
            "Let's break this into one small first step, a useful checkpoint, and a clear stopping "
            "point. Start with the outcome that matters most.");
    return reply + QStringLiteral(" Sample reply generated locally.");
}

void PrototypeModel::beginStreamingDemo()
{
    if (m_streaming)
        return;
    if (const auto thread = selectedThreadId())
        beginStreamingDemo(*thread);
}

void PrototypeModel::beginStreamingDemo(const QString &threadId)
{
    if (m_streaming)
        return;
    // Copied before streamingChanged is emitted, because a listener could change the string that
    // the reference points to.
    const std::optional<QString> thread = threadId;
    m_streaming = true;
    m_streamingThreadID = *thread;
    m_streamingToken = QUuid::createUuid();
    Q_EMIT streamingChanged();

    // Without a user message the prompt stays empty, which selects the general reply.
    QString prompt;
    const QList<Message> messages = m_transcripts.value(*thread);
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == Message::Role::user) {
            prompt = it->text.value_or(QString());
            break;
        }
    }

    auto run = std::make_shared<ReplyRun>();
    run->words = sampleResponse(prompt).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    run->threadId = *thread;
    run->token = *m_streamingToken;
    if (m_streamingTimer)
        m_streamingTimer->stop();
    m_streamingTimer = m_makeTicker();
    run->ticker = m_streamingTimer;
    // The callback may run after the model is gone, so it holds a guarded pointer, and it shares
    // the run so that progress survives between ticks.
    QPointer<PrototypeModel> model(this);
    m_streamingTimer->start(replyTickMilliseconds, [model, run] {
        if (!model) {
            run->stopOwnTicker();
            return;
        }
        model->tick(run);
    });
}

void PrototypeModel::tick(const std::shared_ptr<ReplyRun> &run)
{
    // A tick of a reply that was stopped (or replaced by a newer one) only ends its own timer.
    if (!m_streaming || m_streamingToken != run->token) {
        run->stopOwnTicker();
        return;
    }
    // The end is noticed one tick after the last word, so a reply of 20 words takes 21 ticks.
    if (run->next >= run->words.size()) {
        run->stopOwnTicker();
        finishStreaming();
        return;
    }
    if (run->next > 0)
        run->written += QLatin1Char(' ');
    run->written += run->words.at(run->next++);

    QList<Message> messages = m_transcripts.value(run->threadId);
    const QString streamId = QString::fromLatin1(streamMessageId);
    // The fixed id links the ticks: the first one appends the message if the thread has none with
    // that id, later ones rewrite its text.
    const auto existing = std::find_if(messages.begin(), messages.end(),
                                       [&](const Message &message) { return message.id == streamId; });
    if (existing != messages.end()) {
        existing->text = run->written;
    } else if (auto reply = WireMessageFactory::bot(streamId, run->written, m_clock())) {
        messages.append(*reply);
    } else {
        // The word is already in the written text, so the next tick tries again with one word
        // more.
        return;
    }
    setTranscript(run->threadId, std::move(messages));
}

void PrototypeModel::finishStreaming()
{
    // All state is cleared before the signal, so a listener may start another reply from it.
    m_streaming = false;
    m_streamingThreadID.reset();
    m_streamingToken.reset();
    m_streamingTimer.reset();
    Q_EMIT streamingChanged();
}

void PrototypeModel::stopStreamingDemo()
{
    if (m_streamingTimer) {
        m_streamingTimer->stop();
        m_streamingTimer.reset();
    }
    // With the token gone, a tick already on its way fails the comparison in tick and writes
    // nothing.
    m_streamingToken.reset();
    m_streamingThreadID.reset();
    // Remembered before the flag is cleared, so stopping an idle model sends no signal.
    const bool wasStreaming = m_streaming;
    m_streaming = false;
    if (wasStreaming)
        Q_EMIT streamingChanged();
}

} // namespace TarselMacCore
