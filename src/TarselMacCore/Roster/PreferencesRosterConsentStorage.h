#pragma once

#include "Platform/Preferences.h"
#include "TarselMacCore/Roster/AccountRosterConsentStorage.h"

#include <memory>

namespace TarselMacCore {

// The roster consent in the application's preferences store, where it outlasts sign-out and relaunch.
// Keys are stored exactly as the consent store makes them. Used on the preferences' thread.
class PreferencesRosterConsentStorage final : public AccountRosterConsentStorage {
public:
    explicit PreferencesRosterConsentStorage(std::shared_ptr<Platform::Preferences> preferences)
        : m_preferences(std::move(preferences))
    {
    }

    std::optional<QString> rosterConsentValue(const QString &key) const override
    {
        return m_preferences->stringValue(key);
    }

    void setRosterConsentValue(const QString &value, const QString &key) override
    {
        m_preferences->setString(key, value);
    }

private:
    std::shared_ptr<Platform::Preferences> m_preferences;
};

} // namespace TarselMacCore
