#pragma once

#include "TarselMacCore/Roster/AccountRosterConsentStorage.h"

#include <QHash>
#include <QMutex>

namespace TarselMacCore {

// Consent kept in memory only, for as long as its owner lives. Safe to use from several threads.
class InMemoryRosterConsentStorage final : public AccountRosterConsentStorage {
public:
    std::optional<QString> rosterConsentValue(const QString &key) const override
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_values.constFind(key);
        if (found == m_values.cend())
            return std::nullopt;
        return *found;
    }

    void setRosterConsentValue(const QString &value, const QString &key) override
    {
        const QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_values;
};

} // namespace TarselMacCore
