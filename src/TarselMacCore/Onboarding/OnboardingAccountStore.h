#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QString>

#include <memory>
#include <optional>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

// What the welcome keeps about an account on this computer: whether the account has been welcomed and the
// name given in it. Nothing else is kept (no transcript, no outcomes, no dates). The record is keyed by the
// account's scope, so two sessions of the same user on the same server share it.
class OnboardingAccountStore {
public:
    explicit OnboardingAccountStore(std::shared_ptr<Platform::Preferences> preferences);

    static inline const QString keyPrefix = QStringLiteral("com.tarsel.TarselMac.onboarding.v1.");

    // 32 lower-case hexadecimal digits: the first 16 bytes of SHA-256 over the origin (spaces and tabs
    // trimmed, lower-cased, "/" trimmed), a line feed and the user id (empty when there is none).
    static QString scope(const ZerezuvAccount &account);
    static QString completedKey(const ZerezuvAccount &account);
    static QString nameKey(const ZerezuvAccount &account);

    bool isCompleted(const ZerezuvAccount &account) const;
    void markCompleted(const ZerezuvAccount &account);
    // None when nothing or an empty text is stored.
    std::optional<QString> name(const ZerezuvAccount &account) const;
    // Stores the text as given: the caller validates it.
    void saveName(const QString &name, const ZerezuvAccount &account);

    const std::shared_ptr<Platform::Preferences> &preferences() const { return m_preferences; }

private:
    std::shared_ptr<Platform::Preferences> m_preferences;
};

} // namespace TarselMacCore
