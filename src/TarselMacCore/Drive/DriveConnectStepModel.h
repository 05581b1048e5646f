#pragma once

#include "Platform/Preferences.h"
#include "TarselMacCore/Drive/DriveConnectStepTransport.h"
#include "ZuzodozizOrir/Drive/DriveConnectStep.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace TarselMacCore {

using ZuzodozizOrir::DriveStepDecision;
using ZuzodozizOrir::DriveStepSkipStore;

// The desktop's rule for the "Connect Google Drive" step: the shared rule, plus the storage gate this
// server may publish (it keeps chats only in the user's Drive).
namespace MacDriveConnectStep {

enum class Requirement { none, apple, server };

struct Outcome {
    DriveStepDecision decision = DriveStepDecision::hidden(DriveStepDecision::Reason::unknown);
    Requirement requirement = Requirement::none;

    bool operator==(const Outcome &) const = default;
};

using Copy = ZuzodozizOrir::DriveConnectStep::Copy;

// A gate that is required and satisfied means connected, whatever the visible status says. A server
// requirement never makes the step unskippable: it only words it.
Outcome decide(DriveSignInMethod method, const std::optional<NativeVisibleDriveStatus> &visible,
               const std::optional<StorageGate> &gate, bool skipped);
Copy copy(Requirement requirement);

} // namespace MacDriveConnectStep

// The skip flags in the preferences store.
class PreferencesDriveStepSkipDefaults final : public ZuzodozizOrir::DriveStepSkipDefaults {
public:
    explicit PreferencesDriveStepSkipDefaults(std::shared_ptr<Platform::Preferences> preferences)
        : m_preferences(std::move(preferences))
    {
    }
    std::optional<bool> boolValue(const QString &key) const override { return m_preferences->boolValue(key); }
    void setBool(const QString &key, bool value) override { m_preferences->setBool(key, value); }
    void remove(const QString &key) override { m_preferences->remove(key); }

private:
    std::shared_ptr<Platform::Preferences> m_preferences;
};

// The state behind the step for the signed-in account: its outcome, whether a connection attempt runs,
// and that attempt's closing sentence. The newest refresh wins: answers of an older one, or of another
// account, are dropped. Lives on the GUI thread.
class DriveConnectStepModel : public QObject {
    Q_OBJECT
public:
    explicit DriveConnectStepModel(DriveStepSkipStore skipStore, QObject *parent = nullptr);

    const MacDriveConnectStep::Outcome &outcome() const { return m_outcome; }
    const DriveStepDecision &decision() const { return m_outcome.decision; }
    MacDriveConnectStep::Copy copy() const { return MacDriveConnectStep::copy(m_outcome.requirement); }
    bool connecting() const { return m_connecting; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &accountKey() const { return m_accountKey; }

    // Reads the sign-in method, the visible Drive and the storage gate together; a failed read counts as
    // absent. Another account clears the attempt and its sentence. No key or no transport: hidden.
    QCoro::Task<> refresh(std::optional<QString> accountKey,
                          std::shared_ptr<const DriveConnectStepTransport> transport);
    // Remembers the skip only for a shown, skippable step.
    void skip();
    // False with no account or while an attempt runs; otherwise the attempt starts and the sentence goes.
    bool beginConnect();
    void finishConnect(std::optional<QString> message);

Q_SIGNALS:
    void changed();

private:
    void recompute();

    DriveStepSkipStore m_skipStore;
    MacDriveConnectStep::Outcome m_outcome;
    bool m_connecting = false;
    std::optional<QString> m_message;
    std::optional<QString> m_accountKey;
    DriveSignInMethod m_method = DriveSignInMethod::unknown;
    std::optional<NativeVisibleDriveStatus> m_visible;
    std::optional<StorageGate> m_gate;
    quint64 m_generation = 0;
};

} // namespace TarselMacCore
