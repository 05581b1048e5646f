/*
 * Runs Dictation through whole sessions with no sound hardware and no speech model. A Harness
 * hands it a FakeServices, which plays the permissions, the locales, the recogniser, the
 * microphone and the clock. Speech access is asked for first and microphone access after it; once
 * both are granted, the fake microphone's bytes flow into a fake recogniser, which writes what
 * happens to it in a shared log. The test then speaks for the recogniser by calling the result
 * handler kept in that log, lets queued work run with settle(), and compares the events, the
 * transcript and the log's counters.
 */
#include "TarselMacCore/Voice/Dictation.h"

#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace TarselMacCore;
using TestSupport::waitUntil;
using ZuzodozizOrir::SpeechRecognitionResult;

namespace {

// What one fake recogniser was told to do. It is shared between the recogniser and the test, so
// the counters and the handler can still be used after Dictation has let its recogniser go, which
// is how the late reports are made.
struct RecognizerLog {
    QString locale;
    int begins = 0;
    int ends = 0;
    int cancels = 0;
    QByteArray audio;
    quint64 session = 0;
    ZuzodozizOrir::SpeechRecognizer::ResultHandler handler;
};

// Decodes nothing: it counts calls, gathers audio and keeps the handler, so a result arrives at
// the moment a test calls that handler and not before.
class FakeRecognizer final : public ZuzodozizOrir::SpeechRecognizer {
public:
    FakeRecognizer(std::shared_ptr<RecognizerLog> log, bool available, bool onDevice)
        : m_log(std::move(log))
        , m_available(available)
        , m_onDevice(onDevice)
    {
    }
    bool isAvailable() override { return m_available; }
    bool supportsOnDevice() const override { return m_onDevice; }
    void begin(quint64 session, ResultHandler handler) override
    {
        ++m_log->begins;
        m_log->session = session;
        m_log->handler = std::move(handler);
    }
    void append(const QByteArray &samples) override { m_log->audio += samples; }
    void endAudio() override { ++m_log->ends; }
    void cancel() override { ++m_log->cancels; }

private:
    std::shared_ptr<RecognizerLog> m_log;
    bool m_available;
    bool m_onDevice;
};

// Delivers its samples inside start(), before start() has returned, so a recogniser that is not
// ready to take audio by then would miss them. With `works` false it delivers nothing and start()
// returns false.
class FakeCapture final : public Platform::AudioCapture {
public:
    explicit FakeCapture(bool works, int *stops)
        : m_works(works)
        , m_stops(stops)
    {
    }
    bool start(SampleHandler onSamples) override
    {
        // The length is given because the bytes contain zeros; without it the array would be cut
        // at the first one.
        if (m_works)
            onSamples(QByteArray("\x01\x00\x02\x00", 4));
        return m_works;
    }
    void stop() override { ++*m_stops; }

private:
    bool m_works;
    // Points at FakeServices::captureStops, so the count outlives this object, but the services
    // must outlive the capture.
    int *m_stops;
};

// How a fake recogniser for one locale answers. The defaults describe one that works; {true,
// false} is one that is available but cannot run on this computer, {false, true} one that can but
// is not available.
struct Installed {
    bool available = true;
    bool onDevice = true;
};

class FakeServices final : public DictationServices {
public:
    // Answers are held until the test gives them, unless `answerAtOnce` is set.
    bool answerAtOnce = true;
    // This and `micGranted` are read when answers are given at once. A held answer takes whatever
    // value the test passes when it calls it.
    bool speechGranted = true;
    bool micGranted = true;
    bool captureWorks = true;
    QStringList languages{u"en-US"_qs};
    QString locale = u"en_US"_qs;
    // Looked up by exact name, so "en_US" does not find the entry "en-US".
    std::map<QString, Installed> installed{{u"en-US"_qs, {}}};
    QStringList asked;
    // In the order of making, and including recognisers that were made but never begun, such as
    // one passed over because it cannot run on this computer.
    std::vector<std::shared_ptr<RecognizerLog>> made;
    std::vector<Answer> heldSpeech, heldMic;
    int captureStops = 0;
    // Moves when a test sets it, not with real time, so a slow machine cannot bring an endpoint
    // forward.
    qint64 now = 0;

    void requestSpeechAuthorization(Answer answer) override
    {
        if (answerAtOnce)
            answer(speechGranted);
        else
            heldSpeech.push_back(std::move(answer));
    }
    void requestMicrophoneAccess(Answer answer) override
    {
        if (answerAtOnce)
            answer(micGranted);
        else
            heldMic.push_back(std::move(answer));
    }
    QStringList preferredLanguages() override { return languages; }
    QString currentLocale() override { return locale; }
    std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> makeRecognizer(const QString &name) override
    {
        // Noted before the lookup, so that names with no recogniser show up in the order of asking
        // too.
        asked << name;
        auto it = installed.find(name);
        if (it == installed.end())
            return nullptr;
        auto log = std::make_shared<RecognizerLog>();
        log->locale = name;
        made.push_back(log);
        return std::make_unique<FakeRecognizer>(log, it->second.available, it->second.onDevice);
    }
    std::unique_ptr<Platform::AudioCapture> makeCapture() override
    {
        return std::make_unique<FakeCapture>(captureWorks, &captureStops);
    }
    qint64 nowMs() override { return now; }

    // The first recogniser made that was begun, or null when none was. After a second session it
    // still gives the first one's log, so a test with two sessions has to search `made` for the
    // other.
    std::shared_ptr<RecognizerLog> begun() const
    {
        for (const auto &log : made)
            if (log->begins > 0)
                return log;
        return nullptr;
    }
};

// Flattens an event to one string, so that a whole session can be compared as a list. The last
// line relies on the variant holding an error once the other two are ruled out; std::get would
// throw otherwise.
QString describe(const DictationEvent &event)
{
    if (auto *p = std::get_if<DictationPartial>(&event))
        return u"partial:"_qs + p->text;
    if (auto *f = std::get_if<DictationFinal>(&event))
        return u"final:"_qs + f->text;
    return u"error:"_qs + std::get<DictationError>(event).code;
}

// A Dictation wired to fakes, with its events recorded. `services` has to be declared before
// `dictation`, whose initialiser uses it.
struct Harness {
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    Dictation dictation{services};
    QStringList events;
    // Sampled inside the event callback, in step with `events`: it shows whether listening was
    // still on while the event was being delivered, which cannot be seen afterwards.
    QList<bool> listeningAtEvent;

    Harness()
    {
        dictation.setOnEvent([this](const DictationEvent &event) {
            events << describe(event);
            listeningAtEvent << dictation.isListening();
        });
    }
    // Runs the event loop twice, so that work queued by a step in the first pass gets its turn in
    // the second.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Reports as the begun recogniser, with the session number it was given, so the result counts
    // as current. The ASSERT leaves this function, not the calling test.
    void report(std::optional<QString> text, bool isFinal, std::optional<QString> error = std::nullopt)
    {
        auto log = services->begun();
        ASSERT_TRUE(log);
        log->handler(SpeechRecognitionResult{log->session, text, isFinal, error});
        settle();
    }
};

} // namespace

TEST(DictationTest, ClampEndpointTable)
{
    // No value, zero and negatives all give 0, which means no endpoint; anything positive is held
    // within 250 to 5000. So 1 rises to 250, 1200 stays, and 5001 falls to 5000. In a failure
    // message -999 stands for no value.
    const std::vector<std::pair<std::optional<int>, int>> cases{
        {std::nullopt, 0}, {0, 0},       {-20, 0},     {1, 250},     {100, 250},
        {250, 250},        {1200, 1200}, {5000, 5000}, {5001, 5000}, {7000, 5000}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(Dictation::clampEndpoint(in), out) << (in ? *in : -999);
}

TEST(DictationTest, PickTable)
{
    // A plain struct is enough because pick() is a template that learns about candidates through
    // the two predicates passed to it.
    struct Candidate {
        QString name;
        bool available;
        bool onDevice;
    };
    struct Case {
        const char *what;
        QList<Candidate> candidates;
        bool onDeviceOnly;
        QString expected; // a name or a failure code
    };
    // The two codes differ: "on-device-unavailable" means no candidate can run on this computer,
    // which includes an empty list, while "recognizer-unavailable" means one can but is not
    // available. With fr {false, true} and de {true, false}, de does not count when on-device is
    // required, and fr is on-device but not available, so the second code is expected.
    const std::vector<Case> cases{
        {"first available on-device wins",
         {{"fr", false, true}, {"de", true, false}, {"en", true, true}},
         true,
         "en"},
        {"none on-device at all", {{"fr", true, false}, {"de", true, false}}, true, "on-device-unavailable"},
        {"on-device but unavailable",
         {{"fr", false, true}, {"de", true, false}},
         true,
         "recognizer-unavailable"},
        {"no candidates on-device", {}, true, "on-device-unavailable"},
        {"without on-device, first available", {{"fr", false, true}, {"de", true, false}}, false, "de"},
        {"without on-device, none available", {{"fr", false, true}}, false, "recognizer-unavailable"},
        {"no candidates", {}, false, "recognizer-unavailable"},
        {"order kept among available", {{"a", true, true}, {"b", true, true}}, true, "a"},
    };
    for (const Case &c : cases) {
        auto result = Dictation::pick<Candidate>(
            c.candidates, c.onDeviceOnly, [](const Candidate &x) { return x.available; },
            [](const Candidate &x) { return x.onDevice; });
        // The result is either the chosen candidate or a failure; both become a string so that one
        // column of the table covers them.
        const QString got = std::holds_alternative<Candidate>(result)
                                ? std::get<Candidate>(result).name
                                : std::get<DictationFailure>(result).reason;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(DictationTest, DeliversPartialsThenFinalInOrderWhileStillListening)
{
    Harness h;
    QList<bool> listening;
    QObject::connect(&h.dictation, &Dictation::listeningChanged, [&](bool on) { listening << on; });
    h.dictation.start(std::nullopt, true);
    // Listening is on as soon as start() returns, before the event loop has run.
    EXPECT_TRUE(h.dictation.isListening());
    h.settle();
    auto log = h.services->begun();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->audio, QByteArray("\x01\x00\x02\x00", 4))
        << "the microphone's samples reach the recogniser";

    // The same text is reported twice on purpose: both partials have to be passed on, although the
    // second changes nothing.
    h.report(u"remind"_qs, false);
    h.report(u"remind"_qs, false);
    EXPECT_EQ(h.dictation.transcript(), u"remind"_qs);
    h.report(u"remind me"_qs, true);
    EXPECT_EQ(h.events, (QStringList{u"partial:remind"_qs, u"partial:remind"_qs, u"final:remind me"_qs}));
    // The final event is delivered while listening is still on; the switch to off comes after it,
    // as the next check shows.
    EXPECT_EQ(h.listeningAtEvent, (QList<bool>{true, true, true}));
    EXPECT_FALSE(h.dictation.isListening());
    EXPECT_EQ(h.dictation.transcript(), u"remind me"_qs);
    EXPECT_EQ(listening, (QList<bool>{true, false}));
    EXPECT_EQ(log->cancels, 1) << "the recogniser is released after the final text";
}

TEST(DictationTest, FailuresGiveOneErrorEventAndReleaseEverything)
{
    struct Case {
        const char *what;
        std::function<void(FakeServices &)> arrange;
        QString code;
    };
    // One case for each way a session can break down before any words. A missing recogniser and
    // one that cannot run on this computer give the same code, while one that can but is not
    // available gives its own.
    const std::vector<Case> cases{
        {"speech refused", [](FakeServices &s) { s.speechGranted = false; }, u"speech-not-authorized"_qs},
        {"microphone refused", [](FakeServices &s) { s.micGranted = false; }, u"mic-not-authorized"_qs},
        {"no on-device recogniser",
         [](FakeServices &s) {
             s.installed = {{u"en-US"_qs, {true, false}}};
         },
         u"on-device-unavailable"_qs},
        {"no recogniser at all", [](FakeServices &s) { s.installed.clear(); }, u"on-device-unavailable"_qs},
        {"model does not load",
         [](FakeServices &s) {
             s.installed = {{u"en-US"_qs, {false, true}}};
         },
         u"recognizer-unavailable"_qs},
        {"microphone does not start", [](FakeServices &s) { s.captureWorks = false; }, u"mic-failed"_qs},
    };
    for (const Case &c : cases) {
        Harness h;
        c.arrange(*h.services);
        h.dictation.start(1200, true);
        h.settle();
        h.settle();
        // Exactly one event, sent while listening is still on, and after it the session is over.
        EXPECT_EQ(h.events, QStringList{u"error:"_qs + c.code}) << c.what;
        EXPECT_EQ(h.listeningAtEvent, QList<bool>{true}) << c.what;
        EXPECT_FALSE(h.dictation.isListening()) << c.what;
        EXPECT_EQ(h.dictation.lastError(), c.code) << c.what;
        // A stop afterwards is silent and keeps the code.
        h.dictation.stop();
        EXPECT_EQ(h.dictation.lastError(), c.code) << c.what;
        EXPECT_EQ(h.events.size(), 1) << c.what;
    }
}

// Text and an error can arrive in one result. A partial is delivered first and the error after it;
// a final text wins and the error is dropped, leaving lastError() empty; with no text the error
// comes alone.
TEST(DictationTest, RecogniserErrorsAfterText)
{
    {
        Harness h;
        h.dictation.start(std::nullopt, true);
        h.settle();
        h.report(u"call the"_qs, false, u"lost"_qs);
        EXPECT_EQ(h.events, (QStringList{u"partial:call the"_qs, u"error:recognition-error"_qs}));
        EXPECT_EQ(h.dictation.transcript(), u"call the"_qs) << "words heard before the error stay";
        EXPECT_EQ(h.dictation.lastError(), u"recognition-error"_qs);
    }
    {
        Harness h;
        h.dictation.start(std::nullopt, true);
        h.settle();
        h.report(u"call the plumber"_qs, true, u"late"_qs);
        EXPECT_EQ(h.events, QStringList{u"final:call the plumber"_qs});
        EXPECT_EQ(h.dictation.lastError(), std::nullopt);
    }
    {
        Harness h;
        h.dictation.start(std::nullopt, true);
        h.settle();
        h.report(std::nullopt, false, u"no audio"_qs);
        EXPECT_EQ(h.events, QStringList{u"error:recognition-error"_qs});
    }
}

// The search goes through the preferred languages in order, then the current locale, then en-US,
// passing each name on as it is written. Here fr-FR and nl_NL have no recogniser and de-DE has one
// that is not on-device, so en-US is the one begun.
TEST(DictationTest, LocalesFallThroughToTheCurrentOneThenUsEnglish)
{
    Harness h;
    h.services->languages = {u"fr-FR"_qs, u"de-DE"_qs};
    h.services->locale = u"nl_NL"_qs;
    h.services->installed = {{u"de-DE"_qs, {true, false}}, {u"en-US"_qs, {true, true}}};
    h.dictation.start(std::nullopt, true);
    h.settle();
    h.settle();
    EXPECT_EQ(h.services->asked, (QStringList{u"fr-FR"_qs, u"de-DE"_qs, u"nl_NL"_qs, u"en-US"_qs}));
    auto log = h.services->begun();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->locale, u"en-US"_qs) << "the German recogniser cannot run on this computer";
    EXPECT_TRUE(h.events.isEmpty());
}

// Holding the answers stops the session between its steps: microphone access is not asked for
// until speech access is granted, and a finish() made in that gap must not be remembered and end
// the audio later.
TEST(DictationTest, FinishBeforeThePermissionsDoesNothingAndCaptureStillBegins)
{
    Harness h;
    h.services->answerAtOnce = false;
    h.dictation.finish(); // idle: nothing
    h.dictation.start(std::nullopt, true);
    h.dictation.finish();
    ASSERT_EQ(h.services->heldSpeech.size(), 1u);
    h.services->heldSpeech.front()(true);
    h.settle();
    ASSERT_EQ(h.services->heldMic.size(), 1u);
    h.services->heldMic.front()(true);
    h.settle();
    auto log = h.services->begun();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->ends, 0) << "the early finish did not end the audio";
    EXPECT_TRUE(h.dictation.isListening());
    h.dictation.finish();
    h.dictation.finish();
    EXPECT_EQ(log->ends, 1) << "the audio ends once per session";
    EXPECT_TRUE(h.dictation.isListening()) << "listening lasts until the final text";
    h.report(u"done"_qs, true);
    EXPECT_EQ(h.events, QStringList{u"final:done"_qs});
}

TEST(DictationTest, StopIsSilentAndDropsLateReports)
{
    Harness h;
    h.dictation.start(std::nullopt, true);
    h.settle();
    h.report(u"hello"_qs, false);
    auto log = h.services->begun();
    h.dictation.stop();
    EXPECT_FALSE(h.dictation.isListening());
    // Plays a recogniser whose final text was already on its way when the session was stopped: the
    // event must not appear and the transcript must keep "hello".
    log->handler(SpeechRecognitionResult{log->session, u"hello there"_qs, true, std::nullopt});
    h.settle();
    EXPECT_EQ(h.events, QStringList{u"partial:hello"_qs});
    EXPECT_EQ(h.dictation.transcript(), u"hello"_qs);
    EXPECT_EQ(h.services->captureStops, 1);

    // A permission answer that comes after a stop begins nothing.
    Harness late;
    late.services->answerAtOnce = false;
    late.dictation.start(std::nullopt, true);
    late.dictation.stop();
    // Speech access is granted too late, so microphone access must not even be asked for.
    late.services->heldSpeech.front()(true);
    late.settle();
    EXPECT_TRUE(late.services->heldMic.empty());
    EXPECT_TRUE(late.events.isEmpty());
}

TEST(DictationTest, StartReplacesTheSessionUnderWay)
{
    Harness h;
    QList<bool> listening;
    QObject::connect(&h.dictation, &Dictation::listeningChanged, [&](bool on) { listening << on; });
    h.dictation.start(std::nullopt, true);
    h.settle();
    h.report(u"first"_qs, false);
    auto first = h.services->begun();
    h.dictation.start(1200, true);
    // The old session is seen to end before the new one begins, rather than listening staying on
    // across the change.
    EXPECT_EQ(listening, (QList<bool>{true, false, true}));
    EXPECT_EQ(h.dictation.transcript(), QString()) << "a new session starts with no text";
    h.settle();
    // A final text from the replaced session must not be taken for one of the new session. It
    // carries the old session number, and the numbers grow from one session to the next.
    first->handler(SpeechRecognitionResult{first->session, u"first words"_qs, true, std::nullopt});
    h.settle();
    EXPECT_EQ(h.events, QStringList{u"partial:first"_qs});
    EXPECT_EQ(first->cancels, 1);
    std::shared_ptr<RecognizerLog> second;
    for (const auto &log : h.services->made)
        if (log != first && log->begins > 0)
            second = log;
    ASSERT_TRUE(second) << "the new session has a recogniser of its own";
    EXPECT_GT(second->session, first->session);
}

// Two clocks are at work: the endpoint is measured with the fake `now`, but the timer that checks
// it ticks in real time, which is why the test both sets `now` and waits.
TEST(DictationTest, EndpointCountsFromTheLastChangeOfTheText)
{
    Harness h;
    h.services->now = 1000;
    h.dictation.start(1200, true);
    h.settle();
    auto log = h.services->begun();
    ASSERT_TRUE(log);

    // Silence before any words never ends the session.
    h.services->now = 60000;
    // Asserts that the session does not end: a bounded wait lets the endpoint timer tick past this moment.
    QTest::qWait(250);
    // The fake clock has moved 59 seconds past the start, far beyond the 1200 ms endpoint, yet no
    // words have been heard.
    EXPECT_EQ(log->ends, 0);

    h.report(u"call"_qs, false); // changes at 60000
    h.services->now = 61000;
    h.report(u"call"_qs, false); // same text: the change time stays
    h.services->now = 61100;
    h.report(u"call the"_qs, false); // a new change at 61100
    h.services->now = 62250;
    // Asserts that the session does not end: a bounded wait lets the endpoint timer tick past this moment.
    QTest::qWait(250);
    EXPECT_EQ(log->ends, 0) << "1150 ms after the last change";
    // 62300 - 61100 is exactly 1200, so reaching the endpoint is enough; it need not be passed.
    h.services->now = 62300;
    EXPECT_TRUE(waitUntil([&] { return log->ends == 1; })) << "1200 ms after the last change";
    EXPECT_TRUE(h.dictation.isListening()) << "the final text still has to come";
    EXPECT_EQ(h.events, (QStringList{u"partial:call"_qs, u"partial:call"_qs, u"partial:call the"_qs}));
}

// "hi" first appears at 100 and is repeated at 1000. At 1300 it is 1200 ms since the change but
// just 300 ms since the repeat, so the audio ends only if the repeat is not counted.
TEST(DictationTest, SameTextPartialDoesNotMoveTheEndpoint)
{
    Harness h;
    h.dictation.start(1200, true);
    h.settle();
    auto log = h.services->begun();
    h.services->now = 100;
    h.report(u"hi"_qs, false);
    h.services->now = 1000;
    h.report(u"hi"_qs, false);
    h.services->now = 1300;
    EXPECT_TRUE(waitUntil([&] { return log->ends == 1; }));
}

// The three values all clamp to 0. Words are reported first, because silence without words would
// not end a session even with an endpoint set.
TEST(DictationTest, NoEndpointMeansNoTimer)
{
    for (std::optional<int> endpoint :
         {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{-5}}) {
        Harness h;
        h.dictation.start(endpoint, true);
        h.settle();
        auto log = h.services->begun();
        h.report(u"words"_qs, false);
        h.services->now = 100000;
        // Asserts that the session does not end: a bounded wait lets a timer, were there one, tick past this
        // moment.
        QTest::qWait(150);
        EXPECT_EQ(log->ends, 0);
    }
}

TEST(DictationTest, ToggleStartsThenFinishes)
{
    Harness h;
    h.dictation.toggle();
    EXPECT_TRUE(h.dictation.isListening());
    h.settle();
    auto log = h.services->begun();
    ASSERT_TRUE(log);
    // While listening, toggle() acts as finish() does: the audio ends and the final text may still
    // come, whereas stop() would drop it.
    h.dictation.toggle();
    EXPECT_EQ(log->ends, 1);
}
