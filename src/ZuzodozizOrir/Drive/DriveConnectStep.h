#pragma once

#include "ZuzodozizOrir/Drive/DriveSignInMethod.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace ZuzodozizOrir {

// The Drive connection as the server reports it.
enum class DriveStepState { connected, notConnected, unavailable, unknown };

// Either flag absent: unknown. Connected wins over available.
DriveStepState driveStepStateFrom(std::optional<bool> available, std::optional<bool> connected);

// Whether the "Connect Google Drive" step is shown, and whether it may be put off.
class DriveStepDecision {
public:
    enum class Reason { connected, unavailable, unknown, skipped };

    static DriveStepDecision hidden(Reason reason) { return DriveStepDecision(reason, false); }
    static DriveStepDecision show(bool skippable) { return DriveStepDecision(std::nullopt, skippable); }

    bool isShown() const { return !m_reason.has_value(); }
    // Only the step that may not be skipped says the bots need a Drive.
    bool locksBots() const { return isShown() && !m_skippable; }
    bool isSkippable() const { return isShown() && m_skippable; }
    std::optional<Reason> hiddenReason() const { return m_reason; }

    bool operator==(const DriveStepDecision &) const = default;

private:
    DriveStepDecision(std::optional<Reason> reason, bool skippable)
        : m_reason(reason)
        , m_skippable(reason ? false : skippable)
    {
    }
    std::optional<Reason> m_reason;
    bool m_skippable = false;
};

// The plain values a skip flag needs; the desktop hands in its preferences store.
class DriveStepSkipDefaults {
public:
    virtual ~DriveStepSkipDefaults() = default;
    virtual std::optional<bool> boolValue(const QString &key) const = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void remove(const QString &key) = 0;
};

// That the user put the step off, per account, under "tarsel.driveStepSkipped.<account id>". Lives
// across launches; only `clear` removes it. An empty account id is never skipped and never stored.
class DriveStepSkipStore {
public:
    explicit DriveStepSkipStore(std::shared_ptr<DriveStepSkipDefaults> defaults);

    bool isSkipped(const QString &accountID) const;
    void rememberSkip(const QString &accountID);
    void clear(const QString &accountID);

    static QString key(const QString &accountID);

private:
    std::shared_ptr<DriveStepSkipDefaults> m_defaults;
};

namespace DriveConnectStep {

struct Copy {
    QString title;
    QString body;
    QString stays;

    bool operator==(const Copy &) const = default;
};

// The body of the list-accounts reply: an array of objects each with a text "providerId"; anything else
// (another shape, one element without it) reads as unknown.
DriveSignInMethod signInMethodFromListAccounts(QByteArrayView body);

// Shown only when a Drive can be connected and is not. An Apple sign-in has no Drive of its own and
// cannot put the step off (a remembered skip does not hide it); every other method may.
DriveStepDecision decide(DriveSignInMethod method, DriveStepState drive, bool skipped);

Copy copy(bool skippable);

} // namespace DriveConnectStep

} // namespace ZuzodozizOrir
