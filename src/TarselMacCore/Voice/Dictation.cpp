/*
 * Runs one speech-to-text session as a chain of steps: start asks for speech permission, the
 * answer leads to the microphone request, and that answer leads to begin, which picks a recogniser
 * and opens the capture. Results come back through onResult, which updates the transcript and
 * reports to the owner's handler. Each session has a number taken from m_generation, and a step
 * whose number no longer matches does nothing. Audio can end softly through finishAudio, which
 * leaves the recogniser alive for its final text, or at once through teardown.
 */
#include "TarselMacCore/Voice/Dictation.h"

#include <QList>

#include <vector>

namespace TarselMacCore {

Dictation::Dictation(std::shared_ptr<DictationServices> services, QObject *parent)
    : QObject(parent)
    , m_services(services ? std::move(services) : std::make_shared<SystemDictationServices>())
{
    // The silence check runs every 100 ms, so the audio may end slightly later than the exact
    // endpoint.
    m_endpointTimer.setInterval(100);
    connect(&m_endpointTimer, &QTimer::timeout, this, &Dictation::tick);
}

CallListener::~CallListener() = default;

Dictation::~Dictation()
{
    // The handler goes first so that nothing set off by teardown can reach the owner during
    // destruction.
    m_onEvent = {};
    ++m_generation;
    teardown();
}

// For example 100 becomes 250, 800 stays 800 and 9000 becomes 5000, while 0, -1 or no value gives
// 0.
int Dictation::clampEndpoint(std::optional<int> ms)
{
    if (!ms || *ms <= 0)
        return 0;
    return std::min(std::max(*ms, 250), 5000);
}

void Dictation::setListening(bool listening)
{
    if (m_listening == listening)
        return;
    // The flag changes before the signal, so a slot that reads isListening sees the new state.
    m_listening = listening;
    Q_EMIT listeningChanged(listening);
}

void Dictation::setTranscript(const QString &text)
{
    if (m_transcript == text)
        return;
    m_transcript = text;
    Q_EMIT transcriptChanged();
}

void Dictation::start(std::optional<int> endpointMs, bool onDeviceOnly)
{
    // Results of the old session become stale before it is torn down.
    ++m_generation;
    teardown();
    setListening(false);

    // A second number is taken because a slot on listeningChanged may have called start or stop
    // just above; this call is then still the newest session.
    const quint64 session = ++m_generation;
    m_lastError.reset();
    setTranscript({});
    m_endpointMs = clampEndpoint(endpointMs);
    m_onDeviceOnly = onDeviceOnly;
    setListening(true);

    m_services->requestSpeechAuthorization(answerHere(session, &Dictation::onSpeechAnswer));
}

// Answers come on any thread; each continues on this object's thread, fenced by the session number.
std::function<void(bool)> Dictation::answerHere(quint64 session, void (Dictation::*next)(quint64, bool))
{
    QPointer<Dictation> self(this);
    return [self, session, next](bool granted) {
        if (!self)
            return;
        // Queued even when the answer comes synchronously, so the next step never runs inside the
        // request that led to it.
        QMetaObject::invokeMethod(
            self.data(),
            [self, session, next, granted] {
                if (self)
                    (self.data()->*next)(session, granted);
            },
            Qt::QueuedConnection);
    };
}

void Dictation::onSpeechAnswer(quint64 session, bool granted)
{
    // Without this check, an answer arriving after stop would go on to open the microphone.
    if (session != m_generation)
        return;
    if (!granted) {
        fail(u"speech-not-authorized"_qs);
        return;
    }
    m_services->requestMicrophoneAccess(answerHere(session, &Dictation::onMicrophoneAnswer));
}

void Dictation::onMicrophoneAnswer(quint64 session, bool granted)
{
    if (session != m_generation)
        return;
    if (!granted) {
        fail(u"mic-not-authorized"_qs);
        return;
    }
    begin(session, m_onDeviceOnly);
}

void Dictation::begin(quint64 session, bool onDeviceOnly)
{
    // Order decides the choice: preferred languages, then the current locale, then en-US as a last
    // resort. Repeated locales are not removed.
    QStringList locales = m_services->preferredLanguages();
    locales << m_services->currentLocale() << u"en-US"_qs;
    std::vector<std::unique_ptr<ZuzodozizOrir::SpeechRecognizer>> made;
    // Plain pointers for pick; `made` owns the recognisers, and those not chosen are destroyed
    // when begin returns.
    QList<ZuzodozizOrir::SpeechRecognizer *> candidates;
    for (const QString &locale : locales) {
        if (auto recognizer = m_services->makeRecognizer(locale)) {
            candidates.append(recognizer.get());
            made.push_back(std::move(recognizer));
        }
    }
    using Candidate = ZuzodozizOrir::SpeechRecognizer *;
    auto choice = pick<Candidate>(
        candidates, onDeviceOnly, [](Candidate r) { return r->isAvailable(); },
        [](Candidate r) { return r->supportsOnDevice(); });
    // Making and probing recognisers calls out to the services, so the session is checked again
    // before any member is touched.
    if (session != m_generation)
        return;
    if (auto *failure = std::get_if<DictationFailure>(&choice)) {
        fail(failure->reason);
        return;
    }
    // Only the chosen recogniser is kept.
    for (auto &recognizer : made) {
        if (recognizer.get() == std::get<Candidate>(choice))
            m_recognizer = std::move(recognizer);
    }

    // The recogniser listens before the first samples flow.
    QPointer<Dictation> self(this);
    m_recognizer->begin(session, [self](const ZuzodozizOrir::SpeechRecognitionResult &result) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, result] {
                if (self)
                    self->onResult(result);
            },
            Qt::QueuedConnection);
    });
    m_capture = m_services->makeCapture();
    // The capture holds a plain pointer to the recogniser, which is why teardown stops and
    // destroys the capture first.
    ZuzodozizOrir::SpeechRecognizer *request = m_recognizer.get();
    if (!m_capture || !m_capture->start([request](const QByteArray &samples) { request->append(samples); })) {
        m_capture.reset();
        fail(u"mic-failed"_qs);
        return;
    }
    // Until here the flag is true from teardown, which makes finish do nothing while permissions
    // are pending.
    m_audioFinished = false;
    m_lastChange = m_services->nowMs();
    if (m_endpointMs > 0)
        m_endpointTimer.start();
}

void Dictation::onResult(const ZuzodozizOrir::SpeechRecognitionResult &result)
{
    // The listening check is needed as well: a final text ends the session without changing the
    // number, so a late result would still match.
    if (result.session != m_generation || !m_listening)
        return;
    if (result.text) {
        const QString &text = *result.text;
        // Only new, non-empty text restarts the silence clock; a repeated partial does not.
        if (text != m_transcript && !text.isEmpty())
            m_lastChange = m_services->nowMs();
        setTranscript(text);
        if (result.isFinal) {
            deliver(DictationFinal{text});
            if (result.session != m_generation)
                return;
            teardown();
            setListening(false);
            return;
        }
        deliver(DictationPartial{text});
        if (result.session != m_generation)
            return;
    }
    // Reached with a partial text or none; a result with both final text and an error has already
    // ended as final.
    if (result.error)
        fail(u"recognition-error"_qs);
}

// With an endpoint of 800 and the last change at 5000, the first tick at 5800 or later ends the
// audio. An empty transcript never does, so the user may pause before speaking.
void Dictation::tick()
{
    if (m_audioFinished || !m_listening)
        return;
    if (!m_transcript.isEmpty() && m_services->nowMs() - m_lastChange >= m_endpointMs)
        finishAudio();
}

void Dictation::finish()
{
    if (!m_listening)
        return;
    finishAudio();
}

void Dictation::finishAudio()
{
    if (m_audioFinished)
        return;
    // The capture stops before endAudio, so the recogniser is told of the end after the last
    // samples. m_listening stays true to let the final text through onResult.
    m_audioFinished = true;
    m_endpointTimer.stop();
    if (m_capture)
        m_capture->stop();
    if (m_recognizer)
        m_recognizer->endAudio();
}

void Dictation::stop()
{
    ++m_generation;
    teardown();
    setListening(false);
}

// Starts without an endpoint, so only a second toggle, finish or stop ends the audio from this
// side.
void Dictation::toggle()
{
    if (m_listening)
        finish();
    else
        start(std::nullopt, true);
}

// May be called at any stage and repeatedly, since each part is released only if present.
void Dictation::teardown()
{
    m_endpointTimer.stop();
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    if (m_recognizer) {
        m_recognizer->cancel();
        m_recognizer.reset();
    }
    m_audioFinished = true;
}

void Dictation::fail(const QString &code)
{
    // Stored before delivery so that the handler can already read lastError.
    m_lastError = code;
    const quint64 session = m_generation;
    deliver(DictationError{code});
    // The owner may have begun a new session from its callback: that one stays.
    if (session != m_generation)
        return;
    teardown();
    setListening(false);
}

void Dictation::deliver(const DictationEvent &event)
{
    if (m_onEvent)
        m_onEvent(event);
}

} // namespace TarselMacCore

#include "moc_Dictation.cpp"
