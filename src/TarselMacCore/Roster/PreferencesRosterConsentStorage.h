#pragma once

#include "Platform/Preferences.h"
#include "TarselMacCore/Roster/AccountRosterConsentStorage.h"

#include <QPointer>

namespace TarselMacCore {

// The roster consent in the application's preferences store, where it outlasts sign-out and relaunch.
// Keys are stored exactly as the consent store makes them. Lives on the preferences' thread.
class PreferencesRosterConsentStorage final : public AccountRosterConsentStorage {
public:
    explicit PreferencesRosterConsentStorage(Platform::Preferences *preferences)
        : m_preferences(preferences)
    {
    }

    // Nothing once the preferences store is gone.
    std::optional<QString> rosterConsentValue(const QString &key) const override
    {
        return m_preferences ? m_preferences->stringValue(key) : std::nullopt;
    }

    void setRosterConsentValue(const QString &value, const QString &key) override
    {
        if (m_preferences)
            m_preferences->setString(key, value);
    }

private:
    QPointer<Platform::Preferences> m_preferences;
};

} // namespace TarselMacCore
