// The welcome's model over fake services (every field a plain function, the clock the test's own): the
// intro's timing, the name saved to the account, here only or refused, the busy guard, one agent at most,
// the models step (keys loaded once, no local probe for a remote server, each engine result, each key
// verdict) and the permissions step (the summary, ten rechecks after an ask).
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using Stage = OnboardingModel::Stage;
using Status = OnboardingPermissionStatus;

namespace {

// Pauses end only when the test releases them; each pause asked for is noted.
class ManualClock : public QObject {
    Q_OBJECT
public:
    // Durations in the order they were asked for, so a test can check both the length and the
    // number of pauses without real time passing.
    QList<std::chrono::milliseconds> asked;
    // Resumes every pending pause (QCoro resumes a signal's waiter from the event loop).
    void release()
    {
        // The signal ends the pauses pending at this moment. If the resumed code asks for another
        // pause, that one waits for the next release, so each call moves a coroutine on by one
        // pause.
        Q_EMIT released();
        // Without this the waiter would still be suspended on return, and the checks that follow a
        // release would see the old state.
        QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void released();
};

// A task the test finishes: the value (or error) is set before `open()`.
class Gate : public QObject {
    Q_OBJECT
public:
    // True while a coroutine is suspended in through(). A test checks it before opening, because
    // the signal is not remembered: opening too early would leave a later waiter suspended.
    bool waiting = false;
    void open()
    {
        Q_EMIT opened();
        QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void opened();
};

// The duration is noted before the coroutine suspends. A QCoro task starts running when it is
// called, so `asked` already holds the new pause when control returns to the test.
QCoro::Task<void> waitFor(ManualClock *clock, std::chrono::milliseconds duration)
{
    clock->asked.append(duration);
    co_await qCoro(clock, &ManualClock::released);
}

// A null gate lets the caller straight through, so one fake serves both the tests that need a call
// held open and those that do not.
QCoro::Task<void> through(Gate *gate)
{
    if (gate) {
        gate->waiting = true;
        co_await qCoro(gate, &Gate::opened);
        gate->waiting = false;
    }
}

// Finishes without suspending. A model method awaiting it therefore runs to its end before it
// returns, which is why most tests can check the result right after the call with no event loop.
template <typename T> QCoro::Task<T> answer(T value)
{
    co_return value;
}

QCoro::Task<void> nothing()
{
    co_return;
}

// The error is raised inside the coroutine, so it reaches the model where the task is awaited, as
// a failed request would. The closing co_return makes this a coroutine at all, and it needs T to
// be default constructible.
template <typename T> QCoro::Task<T> failing(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return T{};
}

// The name is recorded before the gate, so a test can see that the request was made while it is
// still unanswered. The failure, if there is one, comes after the gate. The name is passed by
// value to live in the coroutine's frame.
QCoro::Task<void> remoteName(Gate *gate, std::optional<TarselTransportError> failure, QStringList *names,
                             QString name)
{
    names->append(name);
    co_await through(gate);
    if (failure)
        throw *failure;
}

// The models and the direct store lookups both use this account. They have to agree on origin and
// user id, or a lookup would read another scope.
ZerezuvAccount samAccount()
{
    return ZerezuvAccount{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("s"), QStringLiteral("c"),
                          QStringLiteral("u1")};
}

// Fakes that record their calls; each test replaces what it needs.
struct Fakes {
    // The service functions capture a pointer to this struct, so it has to outlive the models
    // built on it and must stay where it is. The tests declare it before their models, which
    // destroys it after them.
    ManualClock clock;
    QStringList remoteNames;
    int keyLoads = 0;
    int localProbes = 0;
    int desktopReads = 0;
    int accessibilityAsks = 0;
    // Read afresh on each call, so a test can change it midway as if the person had switched
    // something on. The first flag is Accessibility and the second Screen Recording. An empty
    // optional leaves both out of the summary.
    std::optional<Platform::DesktopPermissions> desktop = Platform::DesktopPermissions{false, false};
    // Pairs of key text and provider id, in that order.
    QList<QPair<QString, QString>> savedKeys;

    // Each call returns a new set of functions over the same counters, so two models in one test
    // add to the same totals. Everything here answers at once except `pause`, which ends when the
    // clock is released.
    OnboardingServices services()
    {
        OnboardingServices s;
        s.saveNameToAccount = [this](QString name) {
            return remoteName(nullptr, std::nullopt, &remoteNames, name);
        };
        s.loadProviderKeys = [this] {
            ++keyLoads;
            return answer(NativeModelProviderKeys{});
        };
        s.saveProviderKey = [this](QString key, QString provider, NativeModelProviderKeyScope) {
            savedKeys.append({key, provider});
            // An empty optional stands for a key that was saved without a verdict from the
            // provider.
            return answer(std::optional<NativeProviderKeyCheck>());
        };
        s.canOfferLocalModels = true;
        s.detectLocalModels = [this] {
            ++localProbes;
            return answer(
                QList<LocalModelServer>{LocalModelServer{LocalModelServer::Kind::ollama,
                                                         QStringLiteral("http://127.0.0.1:11434/v1"),
                                                         {QStringLiteral("llama3")}}});
        };
        s.addLocalModel = [](LocalModelServer) { return nothing(); };
        s.notificationStatus = [] { return answer(Status::unavailable); };
        s.requestNotifications = [] { return answer(Status::unavailable); };
        // A plain function returning a value, not a task: the model gets the state directly, and
        // the count shows how often it looked.
        s.desktopPermissions = [this] {
            ++desktopReads;
            return desktop;
        };
        s.requestAccessibility = [this] { ++accessibilityAsks; };
        s.requestScreenRecording = [] {};
        s.openURL = [](QUrl) {};
        // An empty name comes back as "Nova", which lets a test tell the created agent's name from
        // the one typed.
        s.createAgent = [](QString name) {
            return answer(
                AgentCreation{ZuzodozizOrir::Bot{.id = QStringLiteral("b1"),
                                                 .name = name.isEmpty() ? QStringLiteral("Nova") : name},
                              std::nullopt});
        };
        // One engine and one environment key are found. Tests that take the first detected engine
        // depend on this list not being empty.
        s.detectMachine = [] {
            MachineProviderScan scan;
            scan.engines = {DetectedCLIEngine{DetectedCLIEngine::Kind::codex,
                                              QStringLiteral("/usr/bin/codex"), QStringLiteral("1.0"), true}};
            scan.environmentKeys = {DetectedEnvironmentKey{QStringLiteral("OPENAI_API_KEY")}};
            return answer(scan);
        };
        s.useEngine = [](DetectedCLIEngine) {
            return answer(
                DetectedEngineUseResult{DetectedEngineUseResult::AlreadyReady{QStringLiteral("codex")}});
        };
        s.pause = [this](std::chrono::milliseconds duration) { return waitFor(&clock, duration); };
        return s;
    }
};

// The default store is built anew for each call, so models share no saved name unless a test
// passes a store in. Passing `autoAdvances` as false turns the intro's own timing off.
std::unique_ptr<OnboardingModel>
modelOn(OnboardingServices services, Stage stage = Stage::welcome, bool autoAdvances = true,
        OnboardingAccountStore store = OnboardingAccountStore(std::make_shared<Platform::Preferences>()))
{
    return std::make_unique<OnboardingModel>(samAccount(), std::move(services), false, std::move(store),
                                             std::nullopt, stage, autoAdvances);
}

// Callers take the transcript's size before an action and pass it as `from`, which leaves the
// entries that action added. Passing 1 skips the opening question.
QStringList lines(const OnboardingModel &model, int from)
{
    QStringList texts;
    for (const auto &entry : model.flow().transcript().mid(from))
        texts << entry.text;
    return texts;
}

// Moves a fresh conversation on to `step`, skipping the ones before it.
void skipTo(OnboardingModel &model, OnboardingStep step)
{
    model.start();
    // Four moves are enough to pass all four steps. The bound ends the loop when the step never
    // comes up, and the assertion below then reports it.
    for (int i = 0; i < 4 && model.flow().currentStep() != step; ++i)
        model.moveOn();
    ASSERT_EQ(model.flow().currentStep(), step);
}

// Left alone, the intro goes from dim to the greeting after 450 ms and from there to the
// conversation after 6000 ms. Start, cancelling and a model without auto-advance each break that
// path at a different point.
TEST(OnboardingModel, TheIntroDimsGreetsAndStartsOnce)
{
    Fakes fakes;
    // Without auto-advance playIntro() returns at once: no pause is asked for and the stage stays
    // where it was.
    auto still = modelOn(fakes.services(), Stage::dim, false);
    runTask(still->playIntro());
    EXPECT_EQ(still->stage(), Stage::dim);
    EXPECT_TRUE(fakes.clock.asked.isEmpty());

    auto model = modelOn(fakes.services(), Stage::dim);
    // The task runs up to its first pause and is kept, so the test can act while the intro is
    // suspended and wait for its end later.
    QCoro::Task<void> intro = model->playIntro();
    EXPECT_EQ(fakes.clock.asked, (QList<std::chrono::milliseconds>{std::chrono::milliseconds(450)}));
    EXPECT_EQ(model->stage(), Stage::dim);
    fakes.clock.release();
    EXPECT_EQ(model->stage(), Stage::welcome);
    EXPECT_EQ(fakes.clock.asked.last(), std::chrono::milliseconds(6000));
    model->start(); // "Start" during the greeting
    EXPECT_EQ(model->stage(), Stage::conversation);
    // The greeting's pause is still pending after Start. When it ends, the intro has to notice
    // that the conversation is under way and leave it alone, or the first question could be asked
    // twice.
    fakes.clock.release();
    runTask(std::move(intro));
    ASSERT_EQ(model->flow().transcript().size(), 1) << "the first question is asked once";
    EXPECT_EQ(model->flow().transcript()[0].text, "What should I call you?");

    // Left alone, the greeting starts the conversation by itself.
    auto alone = modelOn(fakes.services(), Stage::welcome);
    // One release is enough here: a model that opens on the greeting has no dim pause to wait for.
    QCoro::Task<void> greeting = alone->playIntro();
    fakes.clock.release();
    runTask(std::move(greeting));
    EXPECT_EQ(alone->stage(), Stage::conversation);
    EXPECT_EQ(alone->flow().currentStep(), OnboardingStep::name);

    // Cancelled during the dim pause: the intro stops where it is.
    auto cancelled = modelOn(fakes.services(), Stage::dim);
    QCoro::Task<void> stopped = cancelled->playIntro();
    // Cancelling happens while the coroutine is suspended. The release afterwards lets it resume
    // and finish, and it must then end without moving to the greeting.
    cancelled->cancelIntro();
    fakes.clock.release();
    runTask(std::move(stopped));
    EXPECT_EQ(cancelled->stage(), Stage::dim);
}

// A name takes one of four ways: saved in both places, kept locally when the account fails,
// skipped when blank, or refused with the question still open. The acknowledgement differs between
// the first two, so the person knows where the name is held.
TEST(OnboardingModel, TheNameIsSavedToTheAccountHereOnlyOrRefused)
{
    // `added` lists what the transcript gains after the opening question. It is empty for a
    // refused name, because the conversation does not move.
    const struct {
        const char *what;
        QString draft;
        std::optional<TarselTransportError> remoteFailure;
        QStringList added;
        std::optional<QString> error;
        std::optional<QString> stored;
    } cases[] = {
        {"saved to the account",
         QStringLiteral("  Sam \n"),
         std::nullopt,
         {"Sam", "Nice to meet you, Sam.", "Which models should your agents use?"},
         std::nullopt,
         QStringLiteral("Sam")},
        {"kept here only",
         QStringLiteral("Sam"),
         TarselTransportError::server(500),
         {"Sam", "Nice to meet you, Sam. I'll remember that on this computer.",
          "Which models should your agents use?"},
         std::nullopt,
         QStringLiteral("Sam")},
        {"blank skips",
         QStringLiteral(" \t "),
         std::nullopt,
         {"Skip for now", "No problem. Names can wait.", "Which models should your agents use?"},
         std::nullopt,
         std::nullopt},
        {"too long is refused",
         QString(61, u'a'),
         std::nullopt,
         {},
         QStringLiteral("Keep the name under 60 characters."),
         std::nullopt},
        {"a lone surrogate is refused, not stored changed",
         u"Sam"_qs + QChar(0xD800),
         std::nullopt,
         {},
         QStringLiteral("The text holds a character that is not valid Unicode. Remove it and try again."),
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        OnboardingServices services = fakes.services();
        // The failure is copied into the lambda, so each case has its own reply while the names
        // still go to the shared record.
        services.saveNameToAccount = [&fakes, failure = c.remoteFailure](QString name) {
            return remoteName(nullptr, failure, &fakes.remoteNames, name);
        };
        // The model gets a copy of this store. Both copies work on the same preferences, so the
        // name the model saves can be read here.
        OnboardingAccountStore store(std::make_shared<Platform::Preferences>());
        auto model = modelOn(services, Stage::welcome, true, store);
        model->start();
        model->setNameDraft(c.draft);
        model->moveOn();
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(lines(*model, 1), c.added);
        EXPECT_EQ(model->nameError(), c.error);
        EXPECT_EQ(store.name(samAccount()), c.stored);
        // A refusal keeps the step and the draft as typed, so the person can correct it, and the
        // account is never asked.
        if (c.error) {
            EXPECT_EQ(model->flow().currentStep(), OnboardingStep::name);
            EXPECT_EQ(model->nameDraft(), c.draft);
            EXPECT_TRUE(fakes.remoteNames.isEmpty());
        }
    }

    // The saved name fills the draft of the next welcome for the same account.
    Fakes fakes;
    OnboardingAccountStore store(std::make_shared<Platform::Preferences>());
    store.saveName(QStringLiteral("Alex"), samAccount());
    // The draft is filled when the model is built: no intro has been played and no step asked at
    // this point.
    EXPECT_EQ(modelOn(fakes.services(), Stage::dim, true, store)->nameDraft(), "Alex");
}

// Saving the name is held open by the gate, and the other actions are tried meanwhile. They must
// be dropped, not queued: after the gate opens, the flow has moved on by exactly one step.
TEST(OnboardingModel, NothingMovesOnWhileBusy)
{
    Fakes fakes;
    Gate gate;
    OnboardingServices services = fakes.services();
    services.saveNameToAccount = [&](QString name) {
        return remoteName(&gate, std::nullopt, &fakes.remoteNames, name);
    };
    auto model = modelOn(services);
    model->start();
    model->setNameDraft(QStringLiteral("Sam"));
    model->moveOn();
    // Makes sure the save has begun and is suspended. Without that, the checks below could pass
    // simply because nothing had started.
    ASSERT_TRUE(gate.waiting);
    EXPECT_TRUE(model->busy());
    model->moveOn(); // Return pressed again while saving
    model->createAgent();
    model->useEngine(DetectedCLIEngine{});
    // One entry means the second moveOn() sent no second request. The transcript still holds just
    // the opening question, since the answer is written after the save ends.
    EXPECT_EQ(fakes.remoteNames, QStringList{"Sam"});
    EXPECT_EQ(model->flow().transcript().size(), 1);
    gate.open();
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->flow().currentStep(), OnboardingStep::models);
    EXPECT_EQ(model->flow().outcomes().value(OnboardingStep::name), OnboardingFlow::Outcome::done);
}

TEST(OnboardingModel, OneAgentAtMost)
{
    Fakes fakes;
    int creations = 0;
    OnboardingServices services = fakes.services();
    // The copy is needed because the member is replaced next. A wrapper calling
    // services.createAgent itself would end up calling the wrapper again.
    auto base = services.createAgent;
    services.createAgent = [&](QString name) {
        ++creations;
        return base(name);
    };
    auto model = modelOn(services);
    skipTo(*model, OnboardingStep::firstAgent);
    model->setAgentNameDraft(QStringLiteral("Pilot"));
    // The fake answers at once, so the first creation is over when the second call comes. The
    // second is stopped by the agent that already exists, not by the busy guard.
    model->createAgent();
    model->createAgent();
    EXPECT_EQ(creations, 1);
    ASSERT_TRUE(model->createdAgent());
    EXPECT_EQ(model->flow().primaryLabel(OnboardingStep::firstAgent), "Continue");
    const int before = model->flow().transcript().size();
    model->moveOn();
    // The first two added entries are the person's reply and the acknowledgement. The closing
    // message comes after them, as this is the last step.
    EXPECT_EQ(lines(*model, before).mid(0, 2),
              (QStringList{"Create Pilot", "Pilot is ready in your sidebar. Say hello when you like."}));
    EXPECT_TRUE(model->flow().isFinished());

    // A warning about the name is the answer; a failure is shown and nothing is created.
    OnboardingServices warned = fakes.services();
    // The agent exists although its name was not saved, so the step counts as done. The warning
    // takes the place of the usual "is ready" sentence, and the reply uses the name the agent
    // really has.
    warned.createAgent = [](QString) {
        return answer(
            AgentCreation{ZuzodozizOrir::Bot{.id = QStringLiteral("b2"), .name = QStringLiteral("Nova")},
                          QStringLiteral("Nova is ready, but the name Pilot wasn't saved. Busy.")});
    };
    auto second = modelOn(warned);
    skipTo(*second, OnboardingStep::firstAgent);
    second->createAgent();
    const int at = second->flow().transcript().size();
    second->moveOn();
    EXPECT_EQ(lines(*second, at).mid(0, 2),
              (QStringList{"Create Nova", "Nova is ready, but the name Pilot wasn't saved. Busy."}));

    OnboardingServices refused = fakes.services();
    // The refusal's text is shown as it stands. The model is free again afterwards and the draft
    // is kept, so another try is possible. With no agent made there is no progress, and moving on
    // records a skip.
    refused.createAgent = [](QString) {
        return failing<AgentCreation>(std::make_exception_ptr(
            RoomManagementError::invalid(QStringLiteral("Keep the name under 100 characters."))));
    };
    auto third = modelOn(refused);
    skipTo(*third, OnboardingStep::firstAgent);
    third->setAgentNameDraft(QString(101, u'x'));
    third->createAgent();
    EXPECT_EQ(third->agentError(), "Keep the name under 100 characters.");
    EXPECT_FALSE(third->createdAgent());
    EXPECT_FALSE(third->busy());
    EXPECT_EQ(third->agentNameDraft(), QString(101, u'x'));
    third->moveOn();
    EXPECT_EQ(third->flow().outcomes().value(OnboardingStep::firstAgent), OnboardingFlow::Outcome::skipped);
}

TEST(OnboardingModel, Joined)
{
    // Commas part the items up to the last two, and "and" joins those without a comma before it.
    // The last case keeps the given order, so the text follows the list and is not sorted.
    const struct {
        QStringList items;
        const char *text;
    } cases[] = {
        {{}, ""},
        {{"A"}, "A"},
        {{"A", "B"}, "A and B"},
        {{"A", "B", "C"}, "A, B and C"},
        {{"OpenAI", "Claude Code", "Ollama", "Codex"}, "OpenAI, Claude Code, Ollama and Codex"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OnboardingModel::joined(c.items), c.text);
}

NativeModelProviderKey key(const char *id, const char *label, bool configured = false)
{
    return NativeModelProviderKey{id, label, QString(), configured};
}

// Providers other than the two are dropped and the order of the list is kept. OpenAI is selected
// even when it comes second, Anthropic when it is alone, and "openai" remains selected when
// neither is listed.
TEST(OnboardingModel, KeysAreLoadedOnceAndOnlyOpenAIAndAnthropicAreKept)
{
    const struct {
        const char *what;
        QList<NativeModelProviderKey> listed;
        QList<NativeModelProviderKey> kept;
        const char *selected;
        QStringList setups;
    } cases[] = {
        {"other, anthropic, openai",
         {key("groq", "Groq"), key("anthropic", "Anthropic"), key("openai", "OpenAI")},
         {key("anthropic", "Anthropic"), key("openai", "OpenAI")},
         "openai",
         {}},
        {"only anthropic", {key("anthropic", "Anthropic")}, {key("anthropic", "Anthropic")}, "anthropic", {}},
        {"neither", {key("groq", "Groq")}, {}, "openai", {}},
        {"configured keys count",
         {key("openai", "OpenAI", true), key("anthropic", "Anthropic", true)},
         {key("openai", "OpenAI", true), key("anthropic", "Anthropic", true)},
         "openai",
         {"OpenAI", "Anthropic"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        OnboardingServices services = fakes.services();
        services.loadProviderKeys = [&fakes, listed = c.listed] {
            ++fakes.keyLoads;
            return answer(NativeModelProviderKeys{NativeModelProviderKeyScope::thisServer, listed});
        };
        auto model = modelOn(services);
        skipTo(*model, OnboardingStep::models);
        runTask(model->loadModels());
        // The second call must find the keys already loaded. The count below would be 2 if it
        // asked again.
        runTask(model->loadModels());
        EXPECT_EQ(fakes.keyLoads, 1);
        EXPECT_EQ(model->providerKeys(), c.kept);
        EXPECT_EQ(model->keyScope(), NativeModelProviderKeyScope::thisServer);
        EXPECT_EQ(model->selectedProvider(), c.selected);
        EXPECT_EQ(model->modelSetups(), c.setups);
        // A key configured earlier is a finished set-up, so the step has progress before the
        // person does anything and offers "Continue".
        EXPECT_EQ(model->flow().hasProgress(OnboardingStep::models), !c.setups.isEmpty());
        EXPECT_TRUE(model->localChecked());
    }
}

// Loading the keys and scanning the computer are independent: a 403 on the keys gives its own
// sentence, while the local servers, the engines and the key names are still found.
TEST(OnboardingModel, TheScanOfThisComputerAndARemoteServer)
{
    Fakes fakes;
    OnboardingServices services = fakes.services();
    services.loadProviderKeys = [] {
        return failing<NativeModelProviderKeys>(std::make_exception_ptr(TarselTransportError::server(403)));
    };
    auto local = modelOn(services);
    runTask(local->loadModels());
    EXPECT_EQ(local->modelMessage(), "Only this server's owner can change its model providers.");
    EXPECT_TRUE(local->modelMessageIsError());
    EXPECT_EQ(fakes.localProbes, 1);
    ASSERT_EQ(local->localServers().size(), 1);
    ASSERT_EQ(local->detectedEngines().size(), 1);
    EXPECT_EQ(local->detectedKeyNames(), QStringList{"OPENAI_API_KEY"});

    OnboardingServices remote = fakes.services();
    // Stops the probe for local model servers and nothing else: the engine scan still reports its
    // one engine.
    remote.canOfferLocalModels = false;
    auto far = modelOn(remote);
    runTask(far->loadModels());
    runTask(far->lookForLocalModels());
    // Both models share one counter, so the 1 left by the first model shows that neither loading
    // nor an explicit look probed again.
    EXPECT_EQ(fakes.localProbes, 1) << "no probe for a server elsewhere";
    EXPECT_TRUE(far->localServers().isEmpty());
    EXPECT_EQ(far->detectedEngines().size(), 1);
    // The check counts as finished even though no probe ran.
    EXPECT_TRUE(far->localChecked());
}

// Two results make the engine usable and two do not. The message, the error flag, the ready set
// and the button label have to agree in each case.
TEST(OnboardingModel, EachEngineResult)
{
    // The path matters to the second case, whose message names the program the server was pointed
    // at.
    const DetectedCLIEngine claude{DetectedCLIEngine::Kind::claude, QStringLiteral("/opt/bin/claude"),
                                   std::nullopt, false};
    const struct {
        const char *what;
        // Each case supplies the whole service function, so a result and a thrown transport error
        // go through the same code in the loop.
        std::function<QCoro::Task<DetectedEngineUseResult>(DetectedCLIEngine)> use;
        QString message;
        bool isError;
        bool ready;
    } cases[] = {
        {"already ready",
         [](DetectedCLIEngine) {
             return answer(DetectedEngineUseResult{DetectedEngineUseResult::AlreadyReady{"claude"}});
         },
         "Claude Code is ready on this computer's server. Pick it in any agent's model picker.", false, true},
        {"pointed at the program",
         [](DetectedCLIEngine) {
             return answer(
                 DetectedEngineUseResult{DetectedEngineUseResult::PointedAtDetectedBinary{"claude"}});
         },
         "Claude Code now runs from /opt/bin/claude. Pick it in any agent's model picker.", false, true},
        {"still unavailable, not signed in",
         [](DetectedCLIEngine) {
             return answer(
                 DetectedEngineUseResult{DetectedEngineUseResult::StillUnavailable{"claude", std::nullopt}});
         },
         "Claude Code was found, but it does not look signed in. Run `claude` in Terminal and sign in, then "
         "try "
         "again.",
         true, false},
        {"failed",
         [](DetectedCLIEngine) {
             return failing<DetectedEngineUseResult>(
                 std::make_exception_ptr(TarselTransportError::server(401)));
         },
         "Your sign-in ended. Sign in again to manage model providers.", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        OnboardingServices services = fakes.services();
        services.useEngine = c.use;
        auto model = modelOn(services);
        skipTo(*model, OnboardingStep::models);
        model->useEngine(claude);
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(model->modelMessage(), c.message);
        EXPECT_EQ(model->modelMessageIsError(), c.isError);
        // The ready set holds the engine's id, "claude", while the set-ups hold the name shown to
        // people, "Claude Code".
        EXPECT_EQ(model->readyEngines().contains("claude"), c.ready);
        EXPECT_EQ(model->modelSetups(), c.ready ? QStringList{"Claude Code"} : QStringList{});
        EXPECT_EQ(model->flow().primaryLabel(OnboardingStep::models), c.ready ? "Continue" : "Skip for now");
    }
}

// A saved key counts as a set-up unless the provider rejects it. Missing credit or an unreachable
// provider changes the sentence but not the outcome, and the transcript then names the provider as
// usable.
TEST(OnboardingModel, KeyVerdictsAndTheModelsStepsSentences)
{
    using Check = std::optional<NativeProviderKeyCheck>;
    const struct {
        const char *what;
        Check check;
        QString message;
        bool isError;
        bool counted;
    } cases[] = {
        {"no verdict", std::nullopt, "OpenAI key saved.", false, true},
        {"accepted", NativeProviderKeyCheck::ok, "OpenAI accepted this key.", false, true},
        {"no credit counts", NativeProviderKeyCheck::noCredit,
         "OpenAI accepted this key, but the account has no credit left.", false, true},
        {"unreachable counts", NativeProviderKeyCheck::unreachable,
         "Saved. OpenAI could not be reached to check the key.", false, true},
        // A rejected key is not a model the agents can use: the person can paste the right one.
        {"rejected", NativeProviderKeyCheck::invalidKey,
         "OpenAI rejected this key. Check that you copied all of it, then save it again.", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        OnboardingServices services = fakes.services();
        services.loadProviderKeys = [] {
            return answer(
                NativeModelProviderKeys{NativeModelProviderKeyScope::account, {key("openai", "OpenAI")}});
        };
        services.saveProviderKey = [&fakes, check = c.check](QString text, QString provider,
                                                             NativeModelProviderKeyScope) {
            fakes.savedKeys.append({text, provider});
            return answer(check);
        };
        auto model = modelOn(services);
        skipTo(*model, OnboardingStep::models);
        runTask(model->loadModels());
        model->setKeyDraft(QStringLiteral("sk-test"));
        model->saveKey();
        EXPECT_EQ(fakes.savedKeys, (QList<QPair<QString, QString>>{{"sk-test", "openai"}}));
        EXPECT_EQ(model->modelMessage(), c.message);
        EXPECT_EQ(model->modelMessageIsError(), c.isError);
        // The draft is emptied once the key counts. After a rejection it stays, so the person can
        // correct it in place.
        EXPECT_EQ(model->keyDraft(), c.counted ? QString() : QStringLiteral("sk-test"));
        EXPECT_EQ(model->modelSetups(), c.counted ? QStringList{"OpenAI"} : QStringList{});
        const int at = model->flow().transcript().size();
        model->moveOn();
        // A rejected key leaves the step without progress, so the same moveOn() gives the skip
        // sentences and not the "Use OpenAI" pair.
        EXPECT_EQ(lines(*model, at).mid(0, 2),
                  (c.counted ? QStringList{"Use OpenAI", "Good. Your agents can use OpenAI now."}
                             : QStringList{"Skip for now",
                                           "Fine. Your agents use the server's models until you add "
                                           "one in Settings \u2192 Account."}));
    }

    // Set-ups in the order achieved, each once: a configured key first, then an engine and a local server.
    Fakes fakes;
    OnboardingServices services = fakes.services();
    services.loadProviderKeys = [] {
        return answer(
            NativeModelProviderKeys{NativeModelProviderKeyScope::account,
                                    {key("openai", "OpenAI", true), key("anthropic", "Anthropic")}});
    };
    auto model = modelOn(services);
    skipTo(*model, OnboardingStep::models);
    runTask(model->loadModels());
    // The engine and the local server are taken from what loadModels() found, so it has to finish
    // before these calls.
    model->useEngine(model->detectedEngines().first());
    model->addLocal(model->localServers().first());
    EXPECT_EQ(model->modelMessage(), "Ollama added. Its models now appear in model pickers.");
    // The repeat must not list Ollama twice: the set-ups below still hold it once, in the place
    // where it was first added.
    model->addLocal(model->localServers().first());
    model->setSelectedProvider(QStringLiteral("mistral"));
    model->saveKey(); // no such provider: nothing
    EXPECT_TRUE(fakes.savedKeys.isEmpty());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->modelSetups(), (QStringList{"OpenAI", "Codex", "Ollama"}));
    EXPECT_EQ(model->readyEngines(), QSet<QString>{"codex"});
    const int at = model->flow().transcript().size();
    model->moveOn();
    // Both sentences join the same list: the reply and the acknowledgement name the three set-ups
    // in the order they were achieved.
    EXPECT_EQ(lines(*model, at).mid(0, 2),
              (QStringList{"Use OpenAI, Codex and Ollama",
                           "Good. Your agents can use OpenAI, Codex and Ollama now."}));
}

// The summary lists what is granted and leaves out the rest. With notifications unavailable and
// desktop flags {false, true} it names Screen Recording alone. When nothing is granted there is no
// progress either, and the reply becomes the skip text, not the summary.
TEST(OnboardingModel, PermissionsSummaryAndProgress)
{
    using Desktop = std::optional<Platform::DesktopPermissions>;
    const struct {
        Status notifications;
        Desktop desktop;
        QString summary;
        bool progress;
    } cases[] = {
        {Status::granted, Platform::DesktopPermissions{true, true},
         "Turn on notifications, Accessibility and Screen Recording", true},
        {Status::unavailable, Platform::DesktopPermissions{false, true}, "Turn on Screen Recording", true},
        {Status::granted, Platform::DesktopPermissions{true, false},
         "Turn on notifications and Accessibility", true},
        {Status::granted, std::nullopt, "Turn on notifications", true},
        {Status::denied, Platform::DesktopPermissions{false, false},
         Platform::PlatformWords::local(QStringLiteral("I'll decide in System Settings")), false},
        {Status::unavailable, std::nullopt,
         Platform::PlatformWords::local(QStringLiteral("I'll decide in System Settings")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        Fakes fakes;
        // The fake reads this field at each call, so it has to be set before refreshPermissions().
        fakes.desktop = c.desktop;
        OnboardingServices services = fakes.services();
        services.notificationStatus = [status = c.notifications] { return answer(status); };
        auto model = modelOn(services);
        skipTo(*model, OnboardingStep::permissions);
        runTask(model->refreshPermissions());
        EXPECT_EQ(model->permissionsSummary(), c.summary);
        EXPECT_EQ(model->flow().hasProgress(OnboardingStep::permissions), c.progress);
        const int at = model->flow().transcript().size();
        model->moveOn();
        // The expected sentences go through PlatformWords::local, so the comparison follows the
        // wording of the platform the test runs on.
        EXPECT_EQ(
            lines(*model, at).mid(0, 2),
            (c.progress
                 ? QStringList{c.summary, Platform::PlatformWords::local(QStringLiteral(
                                              "Thanks. You can change these any time in System Settings."))}
                 : QStringList{"Skip for now", Platform::PlatformWords::local(QStringLiteral(
                                                   "Okay. You can turn these on later in Settings \u2192 "
                                                   "Computers and System Settings."))}));
    }
}

// Asking counts as progress whatever the answer. A desktop permission is granted outside the
// welcome, so after the ask the model reads the state ten times, a second before each read.
TEST(OnboardingModel, AnAskNotesProgressAndRechecksTenTimes)
{
    Fakes fakes;
    auto model = modelOn(fakes.services());
    skipTo(*model, OnboardingStep::permissions);
    model->askNotifications();
    EXPECT_TRUE(model->flow().hasProgress(OnboardingStep::permissions)) << "whatever the answer";
    EXPECT_EQ(model->notifications(), Status::unavailable);

    model->askAccessibility();
    EXPECT_EQ(fakes.accessibilityAsks, 1);
    EXPECT_EQ(fakes.desktopReads, 0) << "the first read waits a second";
    // Each release ends one pause, which leads to one read and then to the next pause.
    for (int i = 1; i <= 3; ++i) {
        fakes.clock.release();
        EXPECT_EQ(fakes.desktopReads, i);
    }
    // Turned on in the desktop's settings three seconds after the ask: seen at the next read.
    fakes.desktop = Platform::DesktopPermissions{true, true};
    // This is the fourth read, and the first after the change, so the new state shows up without a
    // second ask.
    fakes.clock.release();
    EXPECT_EQ(model->desktop(), (Platform::DesktopPermissions{true, true}));
    // Four reads are done, so six of these ten releases lead to one and the last four find nothing
    // waiting. A loop without an end would reach 14.
    for (int i = 0; i < 10; ++i)
        fakes.clock.release();
    EXPECT_EQ(fakes.desktopReads, 10) << "ten reads, not one more, even once granted";
    // Ten pauses for ten reads: none follows the last read, and asking for notifications added
    // none.
    EXPECT_EQ(fakes.clock.asked, QList<std::chrono::milliseconds>(10, std::chrono::milliseconds(1000)));
    // Notifications are missing from the summary because their status is still unavailable,
    // although asking for them noted progress.
    EXPECT_EQ(model->permissionsSummary(), "Turn on Accessibility and Screen Recording");
}

} // namespace

#include "OnboardingModelTest.moc"
