#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// Where the roster consent is kept: plain text values under text keys, read and written synchronously.
//
// The desktop binds it to the application's preferences store (values there outlast sign-out and
// relaunch; the keys are AccountRosterConsentStore's and deliberately do not carry the
// "com.tarsel.TarselMac." prefix). InMemoryRosterConsentStorage serves where nothing may persist.
class AccountRosterConsentStorage {
public:
    virtual ~AccountRosterConsentStorage() = default;

    // The text stored under `key`, or nothing when none is.
    virtual std::optional<QString> rosterConsentValue(const QString &key) const = 0;
    // Stores `value` under `key`, replacing what was there.
    virtual void setRosterConsentValue(const QString &value, const QString &key) = 0;
};

} // namespace TarselMacCore
