/*
 * Holds the state behind the model-provider settings and emits changed() when it moves. Showing
 * the section or switching the account starts a load of the key rows and custom providers; user
 * actions go through perform, which admits one at a time, runs it, reloads the lists and then sets
 * the message. The work runs in static coroutines holding a QPointer to the section and the
 * connection or account they began with. After an await they must test both before touching the
 * section, because it may have been destroyed or moved to another account meanwhile. The search
 * for local model servers runs beside this with its own flag.
 */
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"

#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace {

using ZuzodozizOrir::UnicodeText::isHorizontalWhiteSpace;
using ZuzodozizOrir::UnicodeText::isWhiteSpace;

} // namespace

// The prefix keeps a built-in key and a custom provider with the same id apart. The texts equal
// the labels remove gives to perform: a key with id "openai" is "key:openai" in both.
QString NativeModelProvidersSection::PendingRemoval::identity() const
{
    if (const auto *key = std::get_if<NativeModelProviderKey>(&item))
        return QStringLiteral("key:") + key->id;
    return QStringLiteral("custom:") + std::get<NativeCustomModelProvider>(item).id;
}

NativeModelProvidersSection::NativeModelProvidersSection(std::optional<ModelProvidersConnection> connection,
                                                         QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

// The test coroutines make after an await. It compares accounts, not connections, so work goes on
// when the connection is replaced for the same account, and fails once signed out.
bool NativeModelProvidersSection::isCurrent(const ZerezuvAccount &account) const
{
    return m_connection && m_connection->account == account;
}

// A new connection for the same account is stored without a reload, and later calls use it. Two
// absent connections also count as the same. For a different account while hidden, the reset is
// left to the next shown().
void NativeModelProvidersSection::setConnection(std::optional<ModelProvidersConnection> connection)
{
    const bool sameAccount = (connection ? std::optional(connection->account) : std::nullopt) ==
                             (m_connection ? std::optional(m_connection->account) : std::nullopt);
    m_connection = std::move(connection);
    if (sameAccount)
        return;
    // Whatever runs for the old account is fenced off by the comparison after each await.
    if (m_shown)
        accountChanged();
}

void NativeModelProvidersSection::shown()
{
    m_shown = true;
    accountChanged();
}

void NativeModelProvidersSection::hidden()
{
    m_shown = false;
    // Makes the number held by a running show load stale, so its result is dropped when it
    // arrives.
    ++m_showRun;
    if (m_showLoadRunning) {
        // The cancelled load ends as if it never started, so the next showing loads again.
        m_showLoadRunning = false;
        // accountChanged skips the load for the same account unless the state is signedOut, so
        // this value is what makes the next showing load again.
        m_state = LoadState::signedOut;
        Q_EMIT changed();
    }
}

// Resets the section for the current account and loads its lists. For an account already loaded,
// loading or failed it does nothing, so showing the section again keeps drafts and lists; after a
// failure it takes reload() to try again.
void NativeModelProvidersSection::accountChanged()
{
    const std::optional<ZerezuvAccount> account =
        m_connection ? std::optional(m_connection->account) : std::nullopt;
    if (m_loadedAccount == account && m_state != LoadState::signedOut)
        return;
    // If a load holds run 3, hiding makes the number 4 and the next showing 5; the old load then
    // finds 3 is not 5 and ends without effect.
    ++m_showRun; // a new run replaces the one still going
    // Typed keys and form texts go along with the lists, so nothing entered for one account can be
    // sent to the next.
    m_keyDrafts.clear();
    m_customName.clear();
    m_customBaseURL.clear();
    m_customModels.clear();
    m_customKey.clear();
    m_keys.clear();
    m_customProviders.clear();
    m_localServers.clear();
    m_localChecked = false;
    m_message.reset();
    m_busy.reset();
    m_pendingRemoval.reset();
    // Recorded before the load ends, so a second call while it runs returns early instead of
    // starting another.
    m_loadedAccount = account;
    startLoad(m_showRun);
}

// Passes no run number, so hiding the section does not cancel this load. Drafts and the current
// message are left as they are.
void NativeModelProvidersSection::reload()
{
    startLoad(std::nullopt);
}

// With a run number the load belongs to a showing and can be cancelled by hidden(); without one it
// is checked against the account alone.
void NativeModelProvidersSection::startLoad(std::optional<quint64> showRun)
{
    if (!m_connection) {
        m_state = LoadState::signedOut;
        Q_EMIT changed();
        return;
    }
    m_state = LoadState::loading;
    if (showRun)
        m_showLoadRunning = true;
    // Emitted before loadIn starts, so listeners see the loading state first even if the load ends
    // without suspending.
    Q_EMIT changed();
    loadIn(QPointer(this), *m_connection, showRun);
}

QCoro::Task<> NativeModelProvidersSection::loadIn(QPointer<NativeModelProvidersSection> self,
                                                  ModelProvidersConnection connection,
                                                  std::optional<quint64> showRun)
{
    const LoadResult load = co_await readLists(connection);
    // The pointer comes first: the section may have been destroyed during the await, and isCurrent
    // would then be called on nothing.
    if (!self || !self->isCurrent(connection.account))
        co_return;
    if (showRun) {
        if (*showRun != self->m_showRun)
            co_return; // hidden, or replaced by a newer showing
        self->m_showLoadRunning = false;
    }
    self->applyLoad(load);
    Q_EMIT self->changed();
}

// Reads both lists, one after the other, and never lets a failure escape: it is turned into a
// sentence in the result. load.keys doubles as the mark of success.
QCoro::Task<NativeModelProvidersSection::LoadResult>
NativeModelProvidersSection::readLists(ModelProvidersConnection connection)
{
    LoadResult load;
    try {
        auto listingKeys = connection.providers->modelProviderKeys();
        load.keys = co_await std::move(listingKeys);
        auto listingCustoms = connection.providers->customModelProviders();
        load.customs = co_await std::move(listingCustoms);
    } catch (...) {
        // The keys may have arrived before the custom list failed. Dropping them makes the load
        // fail as a whole, so applyLoad does not show half of it.
        load.keys.reset();
        load.failure = nativeModelProviderErrorMessage(std::current_exception());
    }
    co_return load;
}

// Stores both lists and the scope together on success. On failure the earlier lists and scope stay
// in place, and m_state is what tells that they were not refreshed.
void NativeModelProvidersSection::applyLoad(const LoadResult &load)
{
    if (load.keys) {
        m_scope = load.keys->scope;
        m_keys = load.keys->providers;
        m_customProviders = load.customs;
        m_state = LoadState::ready;
    } else {
        m_failure = load.failure;
        m_state = LoadState::failed;
    }
}

// Filters the server's rows down to these two ids and keeps their order. The other rows stay in
// m_keys but are not offered.
QList<NativeModelProviderKey> NativeModelProvidersSection::shownKeys() const
{
    QList<NativeModelProviderKey> shown;
    for (const NativeModelProviderKey &key : m_keys) {
        if (key.id == u"openai" || key.id == u"anthropic")
            shown.append(key);
    }
    return shown;
}

// The common entry for user actions. While one runs, or without a connection, a further call is
// dropped and not queued. The label says which control is busy, and the message of the previous
// action is cleared at the start.
void NativeModelProvidersSection::perform(const QString &label, Action action)
{
    if (!m_connection || m_busy)
        return;
    m_busy = label;
    m_message.reset();
    Q_EMIT changed();
    performIn(QPointer(this), *m_connection, std::move(action));
}

QCoro::Task<> NativeModelProvidersSection::performIn(QPointer<NativeModelProvidersSection> self,
                                                     ModelProvidersConnection connection, Action action)
{
    std::optional<QString> sentence;
    std::optional<QString> failure;
    // The call to the action is inside the try as well as the await, because the client's input
    // checks throw from the call itself, before a task exists.
    try {
        auto running = action(connection.providers);
        sentence = co_await std::move(running);
    } catch (...) {
        failure = nativeModelProviderErrorMessage(std::current_exception());
    }
    // m_busy is left alone when the account has changed, since by then it may belong to an action
    // of the new account.
    if (!self || !self->isCurrent(connection.account))
        co_return;
    // A failed action ends without a reload, so the lists stay as they were and the drafts remain
    // for another try.
    if (failure) {
        self->m_message = failure;
        self->m_messageIsError = true;
        self->m_busy.reset();
        Q_EMIT self->changed();
        co_return;
    }
    // The reload's own steps, awaited here so the sentence follows the reloaded lists.
    self->m_state = LoadState::loading;
    Q_EMIT self->changed();
    const LoadResult load = co_await readLists(connection);
    if (!self || !self->isCurrent(connection.account))
        co_return;
    // If this reload fails, the state becomes failed but the success sentence is still set,
    // because the action itself went through.
    self->applyLoad(load);
    self->m_message = sentence;
    self->m_messageIsError = false;
    // Cleared only now, so no second action can start between the end of the first and its reload.
    self->m_busy.reset();
    Q_EMIT self->changed();
}

void NativeModelProvidersSection::setKeyDraft(const QString &providerId, const QString &text)
{
    // value() gives an empty text for a missing entry as well, so contains() is needed to tell no
    // draft from an empty one: the first "" for a provider is still stored.
    if (m_keyDrafts.value(providerId) == text && m_keyDrafts.contains(providerId))
        return;
    m_keyDrafts.insert(providerId, text);
    Q_EMIT changed();
}

bool NativeModelProvidersSection::canSaveKey(const QString &providerId) const
{
    return !m_busy && !ZuzodozizOrir::UnicodeText::isBlank(keyDraft(providerId));
}

// Takes the draft, scope and account as they are at the click. Later typing or a reload that
// changes m_scope does not affect the running save, which goes to the store the user saw.
void NativeModelProvidersSection::saveKey(const NativeModelProviderKey &provider)
{
    if (!m_connection)
        return;
    const QString draft = keyDraft(provider.id);
    const NativeModelProviderKeyScope scope = m_scope;
    const ZerezuvAccount account = m_connection->account;
    perform(QStringLiteral("key:") + provider.id,
            [self = QPointer(this), account, provider, draft, scope](auto providers) {
                return saveKeyIn(self, std::move(providers), account, provider, draft, scope);
            });
}

QCoro::Task<std::optional<QString>> NativeModelProvidersSection::saveKeyIn(
    QPointer<NativeModelProvidersSection> self, std::shared_ptr<const ModelProvidersTransport> providers,
    ZerezuvAccount account, NativeModelProviderKey provider, QString draft, NativeModelProviderKeyScope scope)
{
    auto saving = providers->saveModelProviderKey(draft, provider.id, scope);
    const std::optional<NativeProviderKeyCheck> check = co_await std::move(saving);
    // Reached only when the server stored the key, so a failed save keeps the draft. It is removed
    // even if the verdict is bad, as with invalidKey, since the key was saved all the same.
    if (self && self->isCurrent(account))
        self->m_keyDrafts.remove(provider.id);
    // Without a known verdict the sentence claims no more than the storing.
    co_return check ? ProviderKeyCheckText::message(*check, provider.label)
                    : provider.label + QStringLiteral(" key saved.");
}

// Only records what is to be removed, so the user can be asked; nothing is sent until remove is
// called. A second request replaces the first.
void NativeModelProvidersSection::requestRemoval(PendingRemoval removal)
{
    m_pendingRemoval = std::move(removal);
    Q_EMIT changed();
}

void NativeModelProvidersSection::cancelRemoval()
{
    if (!m_pendingRemoval)
        return;
    m_pendingRemoval.reset();
    Q_EMIT changed();
}

QString NativeModelProvidersSection::removalTitle() const
{
    if (!m_pendingRemoval)
        return QStringLiteral("Remove provider?");
    if (const auto *key = std::get_if<NativeModelProviderKey>(&m_pendingRemoval->item))
        return QStringLiteral("Remove the ") + key->label + QStringLiteral(" key?");
    return QStringLiteral("Remove ") + std::get<NativeCustomModelProvider>(m_pendingRemoval->item).name +
           u'?';
}

// Takes the removal by value, so a caller may pass the pending one even though it is reset on the
// first line.
void NativeModelProvidersSection::remove(PendingRemoval removal)
{
    m_pendingRemoval.reset();
    Q_EMIT changed();
    // Fixed before the action starts, so the key is removed from the store it was listed in.
    const NativeModelProviderKeyScope scope = m_scope;
    if (const auto *key = std::get_if<NativeModelProviderKey>(&removal.item)) {
        const NativeModelProviderKey provider = *key;
        perform(QStringLiteral("key:") + provider.id, [provider, scope](auto providers) {
            // The coroutine is a lambda without captures that gets everything as parameters.
            // Captures live in the lambda object, which is gone after the first suspension, while
            // parameters are kept in the coroutine frame. The custom branch below and
            // addLocalServer follow the same pattern.
            return
                [](std::shared_ptr<const ModelProvidersTransport> providers, NativeModelProviderKey provider,
                   NativeModelProviderKeyScope scope) -> QCoro::Task<std::optional<QString>> {
                    auto removing = providers->removeModelProviderKey(provider.id, scope);
                    co_await std::move(removing);
                    co_return provider.label + QStringLiteral(" key removed.");
                }(std::move(providers), provider, scope);
        });
        return;
    }
    const NativeCustomModelProvider custom = std::get<NativeCustomModelProvider>(removal.item);
    perform(QStringLiteral("custom:") + custom.id, [custom](auto providers) {
        return [](std::shared_ptr<const ModelProvidersTransport> providers,
                  NativeCustomModelProvider custom) -> QCoro::Task<std::optional<QString>> {
            auto removing = providers->removeCustomModelProvider(custom.id);
            co_await std::move(removing);
            co_return custom.name + QStringLiteral(" removed.");
        }(std::move(providers), custom);
    });
}

// Shared by the form setters. An equal text emits nothing, so a view that writes the shown text
// back does not set off another round.
void NativeModelProvidersSection::setText(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT changed();
}

void NativeModelProvidersSection::setShowsCustomForm(bool shows)
{
    if (m_showsCustomForm == shows)
        return;
    m_showsCustomForm = shows;
    Q_EMIT changed();
}

void NativeModelProvidersSection::setCustomName(const QString &text)
{
    setText(m_customName, text);
}
void NativeModelProvidersSection::setCustomBaseURL(const QString &text)
{
    setText(m_customBaseURL, text);
}
void NativeModelProvidersSection::setCustomModels(const QString &text)
{
    setText(m_customModels, text);
}
void NativeModelProvidersSection::setCustomKey(const QString &text)
{
    setText(m_customKey, text);
}

bool NativeModelProvidersSection::canFindCustomModels() const
{
    // This merely enables the button; the full check of the address comes in validatedBaseURL when
    // the request is made.
    return !m_busy && !ZuzodozizOrir::UnicodeText::isBlank(m_customBaseURL, isHorizontalWhiteSpace);
}

void NativeModelProvidersSection::findCustomModels()
{
    if (!m_connection)
        return;
    // The form values are copied at the click, so the lookup uses these even if the fields are
    // edited while it runs.
    perform(QStringLiteral("custom-models"), [self = QPointer(this), account = m_connection->account,
                                              baseURL = m_customBaseURL, key = m_customKey](auto providers) {
        return findModelsIn(self, std::move(providers), account, baseURL, key);
    });
}

QCoro::Task<std::optional<QString>>
NativeModelProvidersSection::findModelsIn(QPointer<NativeModelProvidersSection> self,
                                          std::shared_ptr<const ModelProvidersTransport> providers,
                                          ZerezuvAccount account, QString baseURL, QString key)
{
    // The key is passed even when empty; the client treats a blank one as no key.
    auto fetching = providers->fetchCustomProviderModels(baseURL, key);
    const QStringList names = co_await std::move(fetching);
    // An empty list is an answer and not a failure, and whatever the user typed into the models
    // field is left alone.
    if (names.isEmpty())
        co_return QStringLiteral("No model list came back. Type the model names instead.");
    // Replaces the field with a form addCustomProvider can read back: "a" and "b" become "a, b",
    // which modelsFromText cuts at the comma and models trims.
    if (self && self->isCurrent(account))
        self->m_customModels = names.join(QStringLiteral(", "));
    // The ending follows the count: 1 gives "Found 1 model." and 3 gives "Found 3 models."
    co_return QStringLiteral("Found %1 model%2.").arg(names.size()).arg(names.size() == 1 ? "" : "s");
}

void NativeModelProvidersSection::addCustomProvider()
{
    if (!m_connection)
        return;
    // The models field is cut into names here, at the click; trimming and the limits follow in the
    // client.
    perform(QStringLiteral("custom-add"),
            [self = QPointer(this), account = m_connection->account, name = m_customName,
             baseURL = m_customBaseURL, models = NativeModelProviderInput::modelsFromText(m_customModels),
             key = m_customKey](auto providers) {
                return addCustomIn(self, std::move(providers), account, name, baseURL, models, key);
            });
}

QCoro::Task<std::optional<QString>> NativeModelProvidersSection::addCustomIn(
    QPointer<NativeModelProvidersSection> self, std::shared_ptr<const ModelProvidersTransport> providers,
    ZerezuvAccount account, QString name, QString baseURL, QStringList models, QString key)
{
    auto adding = providers->addCustomModelProvider(name, baseURL, QStringLiteral("openai"), models, key);
    co_await std::move(adding);
    // The form is emptied and closed only after the server accepted the provider. A refusal throws
    // above this point, so the typed values stay for correction.
    if (self && self->isCurrent(account)) {
        self->m_customName.clear();
        self->m_customBaseURL.clear();
        self->m_customModels.clear();
        self->m_customKey.clear();
        self->m_showsCustomForm = false;
    }
    co_return ZuzodozizOrir::UnicodeText::trimmed(name, isHorizontalWhiteSpace) + QStringLiteral(" added.");
}

bool NativeModelProvidersSection::offersLocalModels() const
{
    return m_connection && LocalModelServerDetector::canOffer(m_connection->account.origin);
}

// Compares against the custom providers of the last successful load, so the answer follows a
// reload and not the click.
bool NativeModelProvidersSection::isAdded(const LocalModelServer &server) const
{
    return LocalModelServerDetector::isAdded(server, m_customProviders);
}

bool NativeModelProvidersSection::canAddLocalServer(const LocalModelServer &server) const
{
    return !m_busy && !server.models.isEmpty();
}

// Does not go through perform: it can run while an action is busy, sets no message and reloads
// nothing. m_detectingLocal stops a second search from starting beside the first.
void NativeModelProvidersSection::detectLocalServers()
{
    if (!m_connection || m_detectingLocal)
        return;
    m_detectingLocal = true;
    Q_EMIT changed();
    detectIn(QPointer(this), m_connection->account, m_detector);
}

// The detector is a parameter by value, so the copy stays alive in the frame while detect() is
// awaited, even if the section is destroyed.
QCoro::Task<> NativeModelProvidersSection::detectIn(QPointer<NativeModelProvidersSection> self,
                                                    ZerezuvAccount account, LocalModelServerDetector detector)
{
    auto detecting = detector.detect();
    QList<LocalModelServer> found = co_await std::move(detecting);
    if (!self)
        co_return;
    // Cleared whatever the account: a look that ended must not leave the button at "Looking…".
    self->m_detectingLocal = false;
    // Results of a search begun under another account are dropped, and m_localChecked is not set,
    // so they cannot pass for a finished look.
    if (self->isCurrent(account)) {
        self->m_localServers = std::move(found);
        self->m_localChecked = true;
    }
    Q_EMIT self->changed();
}

void NativeModelProvidersSection::addLocalServer(const LocalModelServer &server)
{
    // The base URL in the label tells several found servers apart while one is being added. The
    // reload that perform makes afterwards brings in the new provider, which lets isAdded
    // recognise it.
    perform(QStringLiteral("local:") + server.baseURL, [server](auto providers) {
        return [](std::shared_ptr<const ModelProvidersTransport> providers,
                  LocalModelServer server) -> QCoro::Task<std::optional<QString>> {
            auto adding = providers->addLocalModelServer(server);
            co_await std::move(adding);
            co_return LocalModelServer::providerName(server.kind) +
                QStringLiteral(" added. Its models now appear in model pickers.");
        }(std::move(providers), server);
    });
}

} // namespace TarselMacCore

#include "moc_NativeModelProvidersSection.cpp"
