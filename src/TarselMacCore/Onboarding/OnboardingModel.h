#pragma once

#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"
#include "TarselMacCore/Onboarding/OnboardingFlow.h"
#include "TarselMacCore/Onboarding/OnboardingServices.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace TarselMacCore {

// The one state object of a running first-run welcome: the intro's timing, the conversation (an
// OnboardingFlow), and the answers of its four steps. Everything outside it is reached through the
// injected OnboardingServices. Its only guard against overlapping operations is `busy`; late results are
// applied as they come.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    // dim: the window is darkened, nothing shown yet; welcome: the greeting with "Start";
    // conversation: the step cards.
    enum class Stage { dim, welcome, conversation };

    static constexpr std::chrono::milliseconds dimDuration{450};
    static constexpr std::chrono::milliseconds greetingDuration{6000};
    static constexpr std::chrono::milliseconds recheckInterval{1000};
    static constexpr int recheckCount = 10;

    OnboardingModel(ZerezuvAccount account, OnboardingServices services, bool hasAgents,
                    OnboardingAccountStore store, std::optional<OnboardingFlow> flow, Stage stage,
                    bool autoAdvances, QObject *parent = nullptr);

    const QUuid &id() const { return m_id; }
    const ZerezuvAccount &account() const { return m_account; }
    const OnboardingServices &services() const { return m_services; }
    const OnboardingAccountStore &store() const { return m_store; }
    bool autoAdvances() const { return m_autoAdvances; }

    const OnboardingFlow &flow() const { return m_flow; }
    Stage stage() const { return m_stage; }
    bool busy() const { return m_busy; }
    const QString &nameDraft() const { return m_nameDraft; }
    void setNameDraft(const QString &text);
    const std::optional<QString> &nameError() const { return m_nameError; }

    // The models step.
    const QList<NativeModelProviderKey> &providerKeys() const { return m_providerKeys; }
    NativeModelProviderKeyScope keyScope() const { return m_keyScope; }
    const QString &selectedProvider() const { return m_selectedProvider; }
    void setSelectedProvider(const QString &id);
    const QString &keyDraft() const { return m_keyDraft; }
    void setKeyDraft(const QString &text);
    const QList<LocalModelServer> &localServers() const { return m_localServers; }
    bool localChecked() const { return m_localChecked; }
    const QList<DetectedCLIEngine> &detectedEngines() const { return m_detectedEngines; }
    const QStringList &detectedKeyNames() const { return m_detectedKeyNames; }
    const QSet<QString> &readyEngines() const { return m_readyEngines; }
    const QStringList &modelSetups() const { return m_modelSetups; }
    const std::optional<QString> &modelMessage() const { return m_modelMessage; }
    bool modelMessageIsError() const { return m_modelMessageIsError; }
    // The first provider key whose id is the selected provider.
    std::optional<NativeModelProviderKey> selectedKey() const;

    // The permissions step.
    OnboardingPermissionStatus notifications() const { return m_notifications; }
    const std::optional<Platform::DesktopPermissions> &desktop() const { return m_desktop; }
    // "Turn on notifications, Accessibility and Screen Recording" for what is granted, else "I'll decide in
    // System Settings".
    QString permissionsSummary() const;

    // The first-agent step.
    const QString &agentNameDraft() const { return m_agentNameDraft; }
    void setAgentNameDraft(const QString &text);
    const std::optional<AgentCreation> &createdAgent() const { return m_createdAgent; }
    const std::optional<QString> &agentError() const { return m_agentError; }

    // Called by the view after the welcome was recorded as completed.
    std::function<void()> onFinish = [] {};

    // Dims for 0.45 s, greets for 6.0 s, then starts the conversation, unless the person started it first.
    // Does nothing without `autoAdvances`. cancelIntro() stops it where it is.
    QCoro::Task<void> playIntro();
    void cancelIntro();
    // Leaves the greeting and asks the first question; once.
    void start();
    bool hasSomethingDone(OnboardingStep step) const;
    // Answers or skips the current step; the name step saves the name first.
    void moveOn();
    // Creates the first agent; at most one per welcome.
    void createAgent();
    // The teammates of the account changed.
    void setHasAgents(bool value);

    // "A", "A and B", "A, B and C".
    static QString joined(const QStringList &items);

    // Keys once per welcome, then the scan of this computer.
    QCoro::Task<void> loadModels();
    // Engines, key variable names and, where the server can use them, local model servers.
    QCoro::Task<void> lookForLocalModels();
    void useEngine(const DetectedCLIEngine &engine);
    void addLocal(const LocalModelServer &server);
    void saveKey();

    QCoro::Task<void> refreshPermissions();
    void askNotifications();
    void askAccessibility();
    void askScreenRecording();

Q_SIGNALS:
    // Any published state changed.
    void changed();

private:
    void setBusy(bool value);
    void recordModel(const QString &name);
    void setModelMessage(const QString &text, bool isError);
    void notePermissionProgress();

    static QCoro::Task<void> playIntroIn(QPointer<OnboardingModel> self, int generation);
    static QCoro::Task<void> saveNameIn(QPointer<OnboardingModel> self);
    static QCoro::Task<void> createAgentIn(QPointer<OnboardingModel> self, QString name);
    static QCoro::Task<void> loadModelsIn(QPointer<OnboardingModel> self);
    static QCoro::Task<void> lookIn(QPointer<OnboardingModel> self);
    static QCoro::Task<void> useEngineIn(QPointer<OnboardingModel> self, DetectedCLIEngine engine);
    static QCoro::Task<void> addLocalIn(QPointer<OnboardingModel> self, LocalModelServer server);
    static QCoro::Task<void> saveKeyIn(QPointer<OnboardingModel> self, NativeModelProviderKey key,
                                       QString text, NativeModelProviderKeyScope scope);
    static QCoro::Task<void> refreshIn(QPointer<OnboardingModel> self);
    static QCoro::Task<void> requestNotificationsIn(QPointer<OnboardingModel> self);
    static QCoro::Task<void> recheckDesktopIn(QPointer<OnboardingModel> self);

    const QUuid m_id;
    const ZerezuvAccount m_account;
    const OnboardingServices m_services;
    OnboardingAccountStore m_store;
    const bool m_autoAdvances;

    OnboardingFlow m_flow;
    Stage m_stage;
    bool m_busy = false;
    QString m_nameDraft;
    std::optional<QString> m_nameError;

    QList<NativeModelProviderKey> m_providerKeys;
    NativeModelProviderKeyScope m_keyScope = NativeModelProviderKeyScope::account;
    QString m_selectedProvider = QStringLiteral("openai");
    QString m_keyDraft;
    QList<LocalModelServer> m_localServers;
    bool m_localChecked = false;
    QList<DetectedCLIEngine> m_detectedEngines;
    QStringList m_detectedKeyNames;
    QSet<QString> m_readyEngines;
    QStringList m_modelSetups;
    std::optional<QString> m_modelMessage;
    bool m_modelMessageIsError = false;
    bool m_modelsLoaded = false;

    OnboardingPermissionStatus m_notifications = OnboardingPermissionStatus::notAsked;
    std::optional<Platform::DesktopPermissions> m_desktop;

    QString m_agentNameDraft;
    std::optional<AgentCreation> m_createdAgent;
    std::optional<QString> m_agentError;

    int m_introGeneration = 0;
};

} // namespace TarselMacCore
