#pragma once

#include "TarselMacCore/ModelProviders/ModelProvidersTransport.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace TarselMacCore {

// The signed-in account and its provider client, as the session root hands them on.
struct ModelProvidersConnection {
    ZerezuvAccount account;
    std::shared_ptr<const ModelProvidersTransport> providers;
};

// The state behind the "Model providers" section of the account settings: provider keys, custom
// providers and the model servers on this computer. The view reads it and calls its operations; every
// change to the server goes through one runner, one action at a time, and every result is applied only
// while the account it was started for is still the section's account.
class NativeModelProvidersSection : public QObject {
    Q_OBJECT
public:
    enum class LoadState { signedOut, loading, ready, failed };

    // A removal waiting for the user's confirmation.
    struct PendingRemoval {
        std::variant<NativeModelProviderKey, NativeCustomModelProvider> item;
        QString identity() const;
        bool operator==(const PendingRemoval &) const = default;
    };

    using Action =
        std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<const ModelProvidersTransport>)>;

    explicit NativeModelProvidersSection(std::optional<ModelProvidersConnection> connection,
                                         QObject *parent = nullptr);

    // The settings page replaces the account when the live session's changes; while shown, this runs
    // `accountChanged()`.
    void setConnection(std::optional<ModelProvidersConnection> connection);
    const std::optional<ModelProvidersConnection> &connection() const { return m_connection; }

    // The section became visible / stopped being visible. Hiding cancels a load started by showing, and
    // the next showing loads again.
    void shown();
    void hidden();
    bool isShown() const { return m_shown; }

    // Resets and loads when the account differs from the loaded one (or nothing is loaded yet).
    void accountChanged();
    void reload();

    LoadState state() const { return m_state; }
    const QString &failure() const { return m_failure; } // the sentence of `failed`
    NativeModelProviderKeyScope scope() const { return m_scope; }
    const QList<NativeModelProviderKey> &keys() const { return m_keys; }
    // The rows the section shows: the two built-in providers, in server order.
    QList<NativeModelProviderKey> shownKeys() const;
    const QList<NativeCustomModelProvider> &customProviders() const { return m_customProviders; }
    const std::optional<QString> &busy() const { return m_busy; }
    const std::optional<QString> &message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    const std::optional<ZerezuvAccount> &loadedAccount() const { return m_loadedAccount; }

    QString keyDraft(const QString &providerId) const { return m_keyDrafts.value(providerId); }
    void setKeyDraft(const QString &providerId, const QString &text);
    bool hasKeyDrafts() const { return !m_keyDrafts.isEmpty(); }
    // Whether the row's save button may be pressed.
    bool canSaveKey(const QString &providerId) const;
    void saveKey(const NativeModelProviderKey &provider);

    const std::optional<PendingRemoval> &pendingRemoval() const { return m_pendingRemoval; }
    void requestRemoval(PendingRemoval removal);
    void cancelRemoval();
    QString removalTitle() const;
    // Carries out a confirmed removal. Taken by value: callers may pass the pending removal itself,
    // which this clears first.
    void remove(PendingRemoval removal);

    bool showsCustomForm() const { return m_showsCustomForm; }
    void setShowsCustomForm(bool shows);
    const QString &customName() const { return m_customName; }
    const QString &customBaseURL() const { return m_customBaseURL; }
    const QString &customModels() const { return m_customModels; }
    const QString &customKey() const { return m_customKey; }
    void setCustomName(const QString &text);
    void setCustomBaseURL(const QString &text);
    void setCustomModels(const QString &text);
    void setCustomKey(const QString &text);
    bool canFindCustomModels() const;
    void findCustomModels();
    void addCustomProvider();

    // Model servers on this computer: offered only when the account's server runs here too.
    bool offersLocalModels() const;
    const QList<LocalModelServer> &localServers() const { return m_localServers; }
    bool detectingLocal() const { return m_detectingLocal; }
    bool localChecked() const { return m_localChecked; }
    bool isAdded(const LocalModelServer &server) const;
    bool canAddLocalServer(const LocalModelServer &server) const;
    // Looks for them (not through the runner: it only reads this computer).
    void detectLocalServers();
    void addLocalServer(const LocalModelServer &server);
    // The detector a look uses; tests point it at their own candidates.
    void setLocalDetector(LocalModelServerDetector detector) { m_detector = std::move(detector); }

    // The one runner of every change to the server: nothing without account or while another action
    // runs; on success the lists are loaded again and the sentence shown; on failure the error's sentence
    // is shown in red and nothing is reloaded.
    void perform(const QString &label, Action action);

Q_SIGNALS:
    void changed();

private:
    // Both lists as one read of the server, or the sentence of its failure.
    struct LoadResult {
        std::optional<NativeModelProviderKeys> keys;
        QList<NativeCustomModelProvider> customs;
        QString failure;
    };
    static QCoro::Task<LoadResult> readLists(ModelProvidersConnection connection);
    void applyLoad(const LoadResult &load);
    static QCoro::Task<> loadIn(QPointer<NativeModelProvidersSection> self,
                                ModelProvidersConnection connection, std::optional<quint64> showRun);
    static QCoro::Task<> performIn(QPointer<NativeModelProvidersSection> self,
                                   ModelProvidersConnection connection, Action action);
    static QCoro::Task<> detectIn(QPointer<NativeModelProvidersSection> self, ZerezuvAccount account,
                                  LocalModelServerDetector detector);
    static QCoro::Task<std::optional<QString>>
    saveKeyIn(QPointer<NativeModelProvidersSection> self,
              std::shared_ptr<const ModelProvidersTransport> providers, ZerezuvAccount account,
              NativeModelProviderKey provider, QString draft, NativeModelProviderKeyScope scope);
    static QCoro::Task<std::optional<QString>>
    findModelsIn(QPointer<NativeModelProvidersSection> self,
                 std::shared_ptr<const ModelProvidersTransport> providers, ZerezuvAccount account,
                 QString baseURL, QString key);
    static QCoro::Task<std::optional<QString>>
    addCustomIn(QPointer<NativeModelProvidersSection> self,
                std::shared_ptr<const ModelProvidersTransport> providers, ZerezuvAccount account,
                QString name, QString baseURL, QStringList models, QString key);

    bool isCurrent(const ZerezuvAccount &account) const;
    void startLoad(std::optional<quint64> showRun);
    void setText(QString &field, const QString &text);

    std::optional<ModelProvidersConnection> m_connection;
    std::optional<ZerezuvAccount> m_loadedAccount;
    LoadState m_state = LoadState::signedOut;
    QString m_failure;
    NativeModelProviderKeyScope m_scope = NativeModelProviderKeyScope::account;
    QList<NativeModelProviderKey> m_keys;
    QList<NativeCustomModelProvider> m_customProviders;
    QHash<QString, QString> m_keyDrafts;
    std::optional<QString> m_busy;
    std::optional<QString> m_message;
    bool m_messageIsError = false;
    bool m_showsCustomForm = false;
    QString m_customName;
    QString m_customBaseURL;
    QString m_customModels;
    QString m_customKey;
    std::optional<PendingRemoval> m_pendingRemoval;
    QList<LocalModelServer> m_localServers;
    bool m_detectingLocal = false;
    bool m_localChecked = false;
    LocalModelServerDetector m_detector{LocalModelServerDetector::defaultCandidates(), 1.5};

    bool m_shown = false;
    // The current showing's run of `accountChanged()`; a load it started applies only while it is current.
    quint64 m_showRun = 0;
    bool m_showLoadRunning = false;
};

} // namespace TarselMacCore
