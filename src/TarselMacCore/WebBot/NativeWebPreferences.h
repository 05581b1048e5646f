#pragma once

#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

// A bounded, allow-listed copy of the few preferences the hosted web application keeps in its page's
// local storage. The embedded web view forgets its storage with every new view, so the page's writes
// are kept here, one dictionary per web origin, and seeded back into each new page before its own
// scripts run.
class NativeWebPreferences {
public:
    static inline const QString handlerName = QStringLiteral("tarselNativePreferences");
    static inline const QString storageKeyPrefix = QStringLiteral("tarsel.native.web.preferences.v1.");
    static constexpr qsizetype maxValueBytes = 8192;
    static constexpr qsizetype maxEntries = 128;
    static constexpr qsizetype maxTotalBytes = 65536;
    static constexpr qsizetype maxKeySuffixLength = 768;

    // Nothing for an address without an http(s) scheme and a host: such a page gets no bridge.
    static std::optional<NativeWebPreferences> make(const QUrl &url,
                                                    std::shared_ptr<Platform::Preferences> defaults);

    // "scheme://host:port", lower case, with the scheme's default port written out.
    static std::optional<QString> canonicalOrigin(const QUrl &url);
    static bool isPersistableKey(const QString &key);

    const QString &origin() const { return m_origin; }
    const QString &storageKey() const { return m_storageKey; }

    // The stored copy in ascending key order, cut to the limits: an entry that does not fit is skipped
    // and a later, smaller one can still be taken.
    std::map<QString, QString> snapshot() const;
    // Stores the value, or removes the key without one. A write that breaks a limit leaves the copy as it
    // was; a removal always rewrites the copy (dropping what the snapshot cut).
    void persist(const QString &key, const std::optional<QString> &value) const;
    // Whether a message from the main frame showing `pageUrl` counts: only while that page has this origin.
    bool accepts(const QUrl &pageUrl) const;
    // The document-start script that seeds the page's local storage and posts its later writes and
    // removals of allowed keys; nothing when the copy cannot be written as JSON.
    std::optional<QString> userScript() const;

private:
    NativeWebPreferences(QString origin, std::shared_ptr<Platform::Preferences> defaults);
    void write(const std::map<QString, QString> &entries) const;

    QString m_origin;
    QString m_storageKey;
    std::shared_ptr<Platform::Preferences> m_defaults;
};

} // namespace TarselMacCore
