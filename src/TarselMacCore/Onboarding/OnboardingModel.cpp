/*
 * Drives one welcome: it plays the intro, turns what the person does into progress on m_flow, and
 * words the answer when a step is left. Slow work runs in static coroutines that hold a QPointer
 * to the model and test it after a wait, because the model may be destroyed meanwhile. m_busy
 * keeps name saving, agent creation and model setup from overlapping: the starting method sets it,
 * later starts and moveOn return while it is set, and the coroutine clears it when it ends. Each
 * change is announced through changed().
 */
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Onboarding/OnboardingName.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

using Platform::PlatformWords::local;

namespace {

// Whether `field` took a new value: a draft that did not change announces nothing.
bool replaced(QString &field, const QString &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Rethrows the stored exception to recover its type. Two known kinds describe themselves, and
// everything else gets the general provider wording.
QString agentErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RoomManagementError &failure) {
        return failure.description();
    } catch (const OnboardingNameError &failure) {
        return failure.description();
    } catch (...) {
        return nativeModelProviderErrorMessage(error);
    }
}

// A task that is already complete, for callers that must return a task but have nothing to do.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

// A flow passed in is continued as it is, and hasAgents then has no effect. The name draft is read
// through m_store and m_account, since the parameters have been moved from, so both members must
// be declared before m_nameDraft in the class.
OnboardingModel::OnboardingModel(ZerezuvAccount account, OnboardingServices services, bool hasAgents,
                                 OnboardingAccountStore store, std::optional<OnboardingFlow> flow,
                                 Stage stage, bool autoAdvances, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_account(std::move(account))
    , m_services(std::move(services))
    , m_store(std::move(store))
    , m_autoAdvances(autoAdvances)
    , m_flow(flow.value_or(OnboardingFlow(hasAgents)))
    , m_stage(stage)
    , m_nameDraft(m_store.name(m_account).value_or(QString()))
{
}

void OnboardingModel::setNameDraft(const QString &text)
{
    if (replaced(m_nameDraft, text))
        Q_EMIT changed();
}

void OnboardingModel::setSelectedProvider(const QString &id)
{
    if (replaced(m_selectedProvider, id))
        Q_EMIT changed();
}

void OnboardingModel::setKeyDraft(const QString &text)
{
    if (replaced(m_keyDraft, text))
        Q_EMIT changed();
}

void OnboardingModel::setAgentNameDraft(const QString &text)
{
    if (replaced(m_agentNameDraft, text))
        Q_EMIT changed();
}

// Emits even when the value stays the same. The coroutines rely on this: they store their result
// first, and this one signal announces the result together with the end of the work.
void OnboardingModel::setBusy(bool value)
{
    m_busy = value;
    Q_EMIT changed();
}

// The intro ----------------------------------------------------------------------------------------------

QCoro::Task<void> OnboardingModel::playIntro()
{
    // The current generation number goes along, so a later cancelIntro can be noticed.
    return playIntroIn(QPointer(this), m_introGeneration);
}

// Doesn't interrupt a pause under way. An intro started with number 0 finds 1 after its pause and
// ends there, while a new playIntro takes 1 and continues from the current stage.
void OnboardingModel::cancelIntro()
{
    ++m_introGeneration;
}

// Picks up at the stage reached: from dim it waits through both pauses, from welcome only through
// the greeting, and from the conversation it ends at once.
QCoro::Task<void> OnboardingModel::playIntroIn(QPointer<OnboardingModel> self, int generation)
{
    if (!self || !self->m_autoAdvances)
        co_return;
    // Tests the pointer before reading the generation, as the model may be gone after a pause.
    const auto stopped = [&] { return !self || self->m_introGeneration != generation; };
    if (self->m_stage == Stage::dim) {
        auto dimming = self->m_services.pause(dimDuration);
        co_await std::move(dimming);
        // The stage is tested too, because start() may have opened the conversation during the
        // pause, and setting welcome would take the person back.
        if (stopped() || self->m_stage != Stage::dim)
            co_return;
        self->m_stage = Stage::welcome;
        Q_EMIT self->changed();
    } else if (self->m_stage != Stage::welcome) {
        co_return;
    }
    auto greeting = self->m_services.pause(greetingDuration);
    co_await std::move(greeting);
    if (stopped())
        co_return;
    self->start();
}

// Can be called by the intro and by the person, in either order: the second call returns at once.
// A flow that is already past its intro keeps its transcript, as begin() then does nothing.
void OnboardingModel::start()
{
    if (m_stage == Stage::conversation)
        return;
    m_stage = Stage::conversation;
    m_flow.begin();
    Q_EMIT changed();
}

// Moving on ----------------------------------------------------------------------------------------------

bool OnboardingModel::hasSomethingDone(OnboardingStep step) const
{
    // The name step gets its progress only after the save, so until then a draft that isn't blank
    // counts as something done.
    if (step == OnboardingStep::name)
        return !ZuzodozizOrir::UnicodeText::trimmed(m_nameDraft).isEmpty();
    return m_flow.hasProgress(step);
}

// Gives "" for no items, "A" for one, "A and B" for two and "A, B and C" for three; value(0)
// covers the empty list without an index error.
QString OnboardingModel::joined(const QStringList &items)
{
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

void OnboardingModel::moveOn()
{
    // Nothing is asked during the intro or after the end, so there is no step to leave then.
    const std::optional<OnboardingStep> step = m_flow.currentStep();
    if (!step || m_busy)
        return;
    switch (*step) {
    case OnboardingStep::name:
        if (!hasSomethingDone(OnboardingStep::name)) {
            m_flow.moveOn(std::nullopt);
            Q_EMIT changed();
            return;
        }
        // Set directly instead of through setBusy, so that the cleared error and the busy state
        // are announced by one signal.
        m_busy = true;
        m_nameError.reset();
        Q_EMIT changed();
        // The task isn't kept: a QCoro task starts when it is called and runs on without its
        // handle. The flow stays on the name step until the save succeeds.
        saveNameIn(QPointer(this));
        return;
    case OnboardingStep::models: {
        // The answer is built even if the list is empty, since the flow drops it and records a
        // skip when the step has no progress. With "A" and "B" set up, the reply is "Use A and B".
        const QString list = joined(m_modelSetups);
        m_flow.moveOn(
            OnboardingAnswer{QStringLiteral("Use ") + list,
                             QStringLiteral("Good. Your agents can use ") + list + QStringLiteral(" now.")});
        break;
    }
    case OnboardingStep::permissions:
        m_flow.moveOn(OnboardingAnswer{
            permissionsSummary(),
            local(QStringLiteral("Thanks. You can change these any time in System Settings."))});
        break;
    case OnboardingStep::firstAgent: {
        const QString agent = m_createdAgent ? m_createdAgent->bot.name : QStringLiteral("an agent");
        // A warning about the name takes the place of the usual sentence, so the person reads it
        // in the conversation.
        const QString acknowledgement =
            m_createdAgent && m_createdAgent->nameWarning
                ? *m_createdAgent->nameWarning
                : agent + QStringLiteral(" is ready in your sidebar. Say hello when you like.");
        m_flow.moveOn(OnboardingAnswer{QStringLiteral("Create ") + agent, acknowledgement});
        break;
    }
    }
    Q_EMIT changed();
}

QCoro::Task<void> OnboardingModel::saveNameIn(QPointer<OnboardingModel> self)
{
    auto saving = OnboardingName::save(self->m_nameDraft, self->m_account, self->m_store,
                                       self->m_services.saveNameToAccount);
    try {
        const OnboardingName::SaveResult result = co_await std::move(saving);
        if (!self)
            co_return;
        // Must come before moveOn: without progress the flow would drop the answer and record the
        // step as skipped.
        self->m_flow.markProgress(OnboardingStep::name);
        // Only a name saved to the account gets the short greeting; otherwise the text promises no
        // more than this computer.
        const QString acknowledgement =
            result.saved == OnboardingName::Saved::account
                ? QStringLiteral("Nice to meet you, ") + result.name + QStringLiteral(".")
                : local(QStringLiteral("Nice to meet you, %1. I'll remember that on this Mac."))
                      .arg(result.name);
        self->m_flow.moveOn(OnboardingAnswer{result.name, acknowledgement});
    } catch (const OnboardingNameError &error) {
        if (!self)
            co_return;
        // The flow hasn't moved, so the name step stays open with its draft and can be tried
        // again.
        self->m_nameError = error.description();
    }
    self->setBusy(false);
}

void OnboardingModel::setHasAgents(bool value)
{
    // The flow ignores the value once the first-agent step was asked or left. Comparing with a
    // copy avoids a signal when nothing changed.
    const OnboardingFlow before = m_flow;
    m_flow.setHasAgents(value);
    if (!(before == m_flow))
        Q_EMIT changed();
}

// The first agent ----------------------------------------------------------------------------------------

void OnboardingModel::createAgent()
{
    // One welcome creates at most one agent. After a failure m_createdAgent is still empty, so
    // another try is possible.
    if (m_busy || m_createdAgent)
        return;
    m_busy = true;
    m_agentError.reset();
    Q_EMIT changed();
    createAgentIn(QPointer(this), m_agentNameDraft);
}

QCoro::Task<void> OnboardingModel::createAgentIn(QPointer<OnboardingModel> self, QString name)
{
    try {
        auto creating = self->m_services.createAgent(std::move(name));
        AgentCreation created = co_await std::move(creating);
        if (!self)
            co_return;
        // The agent is stored before the step gets progress, so moveOn can name it as soon as the
        // answer counts.
        self->m_createdAgent = std::move(created);
        self->m_flow.markProgress(OnboardingStep::firstAgent);
    } catch (...) {
        if (!self)
            co_return;
        self->m_agentError = agentErrorText(std::current_exception());
    }
    self->setBusy(false);
}

// The models step ----------------------------------------------------------------------------------------

std::optional<NativeModelProviderKey> OnboardingModel::selectedKey() const
{
    // Finds nothing when no provider is selected or the selected id isn't among the loaded keys.
    for (const NativeModelProviderKey &key : m_providerKeys)
        if (key.id == m_selectedProvider)
            return key;
    return std::nullopt;
}

// Keeps each name once, in the order of setup, so saving the same key twice doesn't repeat it in
// the answer. The flow takes the progress only while the models step is the one asked.
void OnboardingModel::recordModel(const QString &name)
{
    if (!m_modelSetups.contains(name))
        m_modelSetups.append(name);
    m_flow.markProgress(OnboardingStep::models);
}

// Emits nothing itself: callers follow it with changed() or setBusy, which announce the message
// with their other changes.
void OnboardingModel::setModelMessage(const QString &text, bool isError)
{
    m_modelMessage = text;
    m_modelMessageIsError = isError;
}

QCoro::Task<void> OnboardingModel::loadModels()
{
    // Marked before any wait, so a second call meanwhile returns at once.
    if (m_modelsLoaded)
        return nothing();
    // Stays set after a failed load too, so another call doesn't fetch the keys again;
    // lookForLocalModels can still repeat the local search.
    m_modelsLoaded = true;
    return loadModelsIn(QPointer(this));
}

QCoro::Task<void> OnboardingModel::loadModelsIn(QPointer<OnboardingModel> self)
{
    try {
        auto loading = self->m_services.loadProviderKeys();
        const NativeModelProviderKeys keys = co_await std::move(loading);
        if (!self)
            co_return;
        self->m_providerKeys.clear();
        // Only these two providers are offered in the welcome, and keys of others are left out
        // even if configured.
        for (const NativeModelProviderKey &key : keys.providers)
            if (key.id == QLatin1String("openai") || key.id == QLatin1String("anthropic"))
                self->m_providerKeys.append(key);
        // Kept because saveKey passes it back with the new key.
        self->m_keyScope = keys.scope;
        // A selection that is still in the list stays; otherwise the first provider is chosen, so
        // saveKey has a key to work with.
        if (!self->m_providerKeys.isEmpty() && !self->selectedKey())
            self->m_selectedProvider = self->m_providerKeys.first().id;
        // Keys configured earlier count as done, so the person can continue without adding
        // another.
        for (const NativeModelProviderKey &key : std::as_const(self->m_providerKeys))
            if (key.configured)
                self->recordModel(key.label);
    } catch (...) {
        if (!self)
            co_return;
        self->setModelMessage(nativeModelProviderErrorMessage(std::current_exception()), true);
    }
    Q_EMIT self->changed();
    // Runs after a failed key request as well, since models on this computer don't depend on it.
    auto looking = lookIn(self);
    co_await std::move(looking);
}

QCoro::Task<void> OnboardingModel::lookForLocalModels()
{
    return lookIn(QPointer(this));
}

QCoro::Task<void> OnboardingModel::lookIn(QPointer<OnboardingModel> self)
{
    // The scan of this computer runs alongside the probe of its model servers.
    const OnboardingServices services = self->m_services;
    auto scanning = services.detectMachine();
    if (services.canOfferLocalModels) {
        auto probing = services.detectLocalModels();
        QList<LocalModelServer> servers = co_await std::move(probing);
        // No return here when the model is gone: the scan has already started, and awaiting it
        // below keeps the copied services alive until it is finished.
        if (self) {
            self->m_localServers = std::move(servers);
            // Shows the servers found without waiting for the scan, which may take longer.
            Q_EMIT self->changed();
        }
    }
    const MachineProviderScan scan = co_await std::move(scanning);
    if (!self)
        co_return;
    self->m_detectedEngines = scan.engines;
    self->m_detectedKeyNames.clear();
    for (const DetectedEnvironmentKey &key : scan.environmentKeys)
        self->m_detectedKeyNames.append(key.name);
    // Set only when both searches have ended, so an empty result can be told from one still to
    // come.
    self->m_localChecked = true;
    Q_EMIT self->changed();
}

void OnboardingModel::useEngine(const DetectedCLIEngine &engine)
{
    if (m_busy)
        return;
    // Busy is set before the coroutine starts, because it may finish without waiting and clear the
    // flag before this method returns.
    setBusy(true);
    useEngineIn(QPointer(this), engine);
}

// The engine is taken by value, so it lives in the coroutine even if the caller's object goes away
// during the wait.
QCoro::Task<void> OnboardingModel::useEngineIn(QPointer<OnboardingModel> self, DetectedCLIEngine engine)
{
    try {
        auto using_ = self->m_services.useEngine(engine);
        const DetectedEngineUseResult result = co_await std::move(using_);
        if (!self)
            co_return;
        // A reply alone isn't success: only an engine made ready counts as a model and as
        // progress, and any other result shows its message as an error.
        if (result.madeReady()) {
            self->m_readyEngines.insert(DetectedCLIEngine::rawValue(engine.kind));
            self->recordModel(DetectedCLIEngine::displayName(engine.kind));
            self->setModelMessage(result.message(engine), false);
        } else {
            self->setModelMessage(result.message(engine), true);
        }
    } catch (...) {
        if (!self)
            co_return;
        self->setModelMessage(nativeModelProviderErrorMessage(std::current_exception()), true);
    }
    self->setBusy(false);
}

void OnboardingModel::addLocal(const LocalModelServer &server)
{
    if (m_busy)
        return;
    setBusy(true);
    addLocalIn(QPointer(this), server);
}

QCoro::Task<void> OnboardingModel::addLocalIn(QPointer<OnboardingModel> self, LocalModelServer server)
{
    try {
        auto adding = self->m_services.addLocalModel(server);
        co_await std::move(adding);
        if (!self)
            co_return;
        // The call returns no value, so getting here without an exception is what counts as
        // success.
        const QString name = LocalModelServer::providerName(server.kind);
        self->recordModel(name);
        self->setModelMessage(name + QStringLiteral(" added. Its models now appear in model pickers."),
                              false);
    } catch (...) {
        if (!self)
            co_return;
        self->setModelMessage(nativeModelProviderErrorMessage(std::current_exception()), true);
    }
    self->setBusy(false);
}

void OnboardingModel::saveKey()
{
    if (m_busy)
        return;
    const std::optional<NativeModelProviderKey> key = selectedKey();
    // Returns before busy is set, as no coroutine would run to clear it.
    if (!key)
        return;
    setBusy(true);
    // Provider, draft and scope are copied at this moment, so a later change of selection or text
    // doesn't alter the request under way.
    saveKeyIn(QPointer(this), *key, m_keyDraft, m_keyScope);
}

QCoro::Task<void> OnboardingModel::saveKeyIn(QPointer<OnboardingModel> self, NativeModelProviderKey key,
                                             QString text, NativeModelProviderKeyScope scope)
{
    try {
        auto saving = self->m_services.saveProviderKey(std::move(text), key.id, scope);
        const std::optional<NativeProviderKeyCheck> check = co_await std::move(saving);
        if (!self)
            co_return;
        // An empty check isn't equal to invalidKey and takes the other branch, which reports the
        // key as saved. Other check results also count as saved but show their own message.
        if (check == NativeProviderKeyCheck::invalidKey) {
            // A rejected key is no model for the agents: the person pastes the right one over it.
            self->setModelMessage(ProviderKeyCheckText::message(*check, key.label), true);
        } else {
            // Cleared only here, so a key that was rejected or couldn't be saved stays in the
            // field to be corrected.
            self->m_keyDraft.clear();
            self->recordModel(key.label);
            self->setModelMessage(check ? ProviderKeyCheckText::message(*check, key.label)
                                        : key.label + QStringLiteral(" key saved."),
                                  false);
        }
    } catch (...) {
        if (!self)
            co_return;
        self->setModelMessage(nativeModelProviderErrorMessage(std::current_exception()), true);
    }
    self->setBusy(false);
}

// The permissions step -----------------------------------------------------------------------------------

QString OnboardingModel::permissionsSummary() const
{
    // Lists what is granted now, not what was asked for. Notifications and screen recording
    // without accessibility give "Turn on notifications and Screen Recording".
    QStringList granted;
    if (m_notifications == OnboardingPermissionStatus::granted)
        granted << QStringLiteral("notifications");
    // m_desktop may hold no value, which counts as nothing granted.
    if (m_desktop && m_desktop->accessibility)
        granted << QStringLiteral("Accessibility");
    if (m_desktop && m_desktop->screenRecording)
        granted << QStringLiteral("Screen Recording");
    if (granted.isEmpty())
        return local(QStringLiteral("I'll decide in System Settings"));
    return QStringLiteral("Turn on ") + joined(granted);
}

void OnboardingModel::notePermissionProgress()
{
    m_flow.markProgress(OnboardingStep::permissions);
}

QCoro::Task<void> OnboardingModel::refreshPermissions()
{
    return refreshIn(QPointer(this));
}

QCoro::Task<void> OnboardingModel::refreshIn(QPointer<OnboardingModel> self)
{
    auto reading = self->m_services.notificationStatus();
    const OnboardingPermissionStatus status = co_await std::move(reading);
    if (!self)
        co_return;
    self->m_notifications = status;
    self->m_desktop = self->m_services.desktopPermissions();
    // A permission granted earlier is progress without any click. Progress is never taken back
    // here, even if a later read finds the permission gone.
    if (status == OnboardingPermissionStatus::granted ||
        (self->m_desktop && (self->m_desktop->accessibility || self->m_desktop->screenRecording)))
        self->notePermissionProgress();
    Q_EMIT self->changed();
}

void OnboardingModel::askNotifications()
{
    notePermissionProgress();
    Q_EMIT changed();
    requestNotificationsIn(QPointer(this));
}

QCoro::Task<void> OnboardingModel::requestNotificationsIn(QPointer<OnboardingModel> self)
{
    auto asking = self->m_services.requestNotifications();
    const OnboardingPermissionStatus status = co_await std::move(asking);
    if (!self)
        co_return;
    self->m_notifications = status;
    Q_EMIT self->changed();
}

void OnboardingModel::askAccessibility()
{
    // Progress is noted before the request and both are announced at once; the actual grant shows
    // up only through the rechecks that follow.
    notePermissionProgress();
    m_services.requestAccessibility();
    Q_EMIT changed();
    recheckDesktopIn(QPointer(this));
}

void OnboardingModel::askScreenRecording()
{
    notePermissionProgress();
    m_services.requestScreenRecording();
    Q_EMIT changed();
    recheckDesktopIn(QPointer(this));
}

QCoro::Task<void> OnboardingModel::recheckDesktopIn(QPointer<OnboardingModel> self)
{
    // The desktop answers outside the application (a settings program, a switch); ten reads a second apart
    // catch an answer given soon after the ask, and the next refresh catches a later one.
    const auto pause = self->m_services.pause;
    // Works with the copied pause function, so the wait itself doesn't depend on the model. Each
    // ask starts its own series, and a series ends early only when the model is gone.
    for (int i = 0; i < recheckCount; ++i) {
        auto waiting = pause(recheckInterval);
        co_await std::move(waiting);
        if (!self)
            co_return;
        self->m_desktop = self->m_services.desktopPermissions();
        // Emitted after each read, changed or not. Progress needs no update here, as the ask that
        // started the series has noted it.
        Q_EMIT self->changed();
    }
}

} // namespace TarselMacCore

#include "moc_OnboardingModel.cpp"
