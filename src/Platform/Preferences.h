#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// The user's small preferences (what macOS calls the user defaults): Boolean, text, number and
// dictionary values under exact key texts, kept as one JSON object in one file.
//
// Keys are kept exactly as given ("com.tarsel.TarselMac.appearance", "tarsel.account-roster.consent:…"),
// whatever they hold: "/", "//", "+", "=", ":", "%" and non-ASCII letters have no meaning here. A value
// keeps its type: true stays a Boolean, 2 a whole number, 2.0 a fraction, "2" a text.
//
// The file is read once when the object is made and written whole, atomically, after each change; this
// process is its only writer. Changes are announced in-process, per key, to any number of observers.
class Preferences : public QObject {
    Q_OBJECT
public:
    // Kept in memory only: nothing is read or written (for tests and throw-away runs).
    explicit Preferences(QObject *parent = nullptr);
    // Kept in `filePath`. A file that cannot be read as a JSON object (or that nests deeper than
    // `maximumDepth`) is moved aside to "<file>.corrupt-<UTC time>" and the values start empty; when it
    // cannot be moved, nothing is ever written over it.
    explicit Preferences(QString filePath, QObject *parent = nullptr);

    // Objects and arrays nest at most this deep, in the file and in a stored dictionary.
    static constexpr int maximumDepth = 32;

    // "preferences.json" in the application's configuration folder.
    static QString defaultFilePath();
    // The process's preferences: the file at defaultFilePath(), or what useAsStandard() installed.
    static std::shared_ptr<Preferences> standard();
    // Makes `preferences` the process's preferences (a test hands in an in-memory store).
    static void useAsStandard(std::shared_ptr<Preferences> preferences);

    bool contains(const QString &key) const;
    // Each reader gives the value only when it has that type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    // A whole number or a fraction.
    std::optional<double> numberValue(const QString &key) const;
    // Only a value stored as a whole number.
    std::optional<qint64> integerValue(const QString &key) const;
    // A JSON object.
    std::optional<nlohmann::json> dictionaryValue(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setString(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    // Throws std::invalid_argument for infinity and NaN, which JSON cannot hold.
    void setNumber(const QString &key, double value);
    // Throws std::invalid_argument unless `value` is a JSON object nesting at most `maximumDepth` deep.
    void setDictionary(const QString &key, const nlohmann::json &value);
    void remove(const QString &key);

    // Calls `callback` each time the value under `key` changes, until `context` goes away or the
    // returned connection is disconnected.
    QMetaObject::Connection observe(const QString &key, const QObject *context,
                                    std::function<void()> callback);

    // Where an unreadable preferences file was kept when this object was made; none when there was none.
    const std::optional<QString> &recoveredCopy() const { return m_recoveredCopy; }
    // Whether `value`, placed at `depth` (1: the file's own object), nests objects and arrays deeper than
    // `maximumDepth`.
    static bool nestsTooDeep(const nlohmann::json &value, int depth = 1);

Q_SIGNALS:
    // The value under `key` was set to a different value or removed.
    void valueChanged(const QString &key);

private:
    const nlohmann::json *find(const QString &key) const;
    void store(const QString &key, nlohmann::json value);
    void save() const;

    void keepUnreadableFile(const char *reason);

    QString m_filePath;
    nlohmann::json m_values = nlohmann::json::object();
    std::optional<QString> m_recoveredCopy;
    // The file on disk could be neither read nor moved aside: it is never written over.
    bool m_saveBlocked = false;
};

} // namespace Platform
