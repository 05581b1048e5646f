/*
 * Passes each read and write straight to the shared preferences under the caller's key and keeps
 * no copy of its own.
 */
#pragma once

#include "Platform/Preferences.h"
#include "TarselMacCore/Roster/AccountRosterConsentStorage.h"

#include <memory>

namespace TarselMac {

// The account holders' roster answers, kept in the user's preferences.
class PreferencesRosterConsentStorage : public TarselMacCore::AccountRosterConsentStorage {
public:
    explicit PreferencesRosterConsentStorage(std::shared_ptr<Platform::Preferences> defaults)
        : m_defaults(std::move(defaults))
    {
    }

    std::optional<QString> rosterConsentValue(const QString &key) const override
    {
        return m_defaults->stringValue(key);
    }
    void setRosterConsentValue(const QString &value, const QString &key) override
    {
        // The two parameters swap places here: both are QString, so a mix-up would compile and
        // store the key as the value.
        m_defaults->setString(key, value);
    }

private:
    std::shared_ptr<Platform::Preferences> m_defaults;
};

} // namespace TarselMac
