/*
 * Keeps the preferences as one JSON object in memory, read from the file once at construction and
 * written back whole after each change. The typed getters go through find and return nothing when
 * the key is absent or holds another type. The setters go through store, which skips unchanged
 * values, saves and then emits valueChanged, the signal behind observe. A file that cannot be used
 * is moved aside or, failing that, saving is blocked for the run, so its content is not
 * overwritten.
 */
#include "Platform/Preferences.h"

#include "Platform/Logging.h"
#include "Platform/UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Platform {

namespace {

std::string keyText(const QString &key)
{
    return key.toStdString();
}

// Whether JSON text nests objects and arrays deeper than `limit`, looked at before parsing: writing such a
// value back out recurses once per level.
bool textNestsTooDeep(const QByteArray &bytes, int limit)
{
    // The outermost bracket counts as level 1. With a limit of 2, {"a":[1]} reaches 2 and passes,
    // while {"a":[[1]]} reaches 3 and is reported. Whether brackets match is left to the parser.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

// Without a path save returns at once, so these preferences live in memory only.
Preferences::Preferences(QObject *parent)
    : QObject(parent)
{
}

Preferences::Preferences(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // A file that does not exist is no error: the object starts with no stored values, and the
    // first change creates the file.
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // What cannot be read now may be readable later: leave it exactly as it is.
        m_saveBlocked = true;
        qCWarning(lcPreferences).noquote() << "could not open the preferences file" << m_filePath << "("
                                           << file.errorString() << "); changes are kept for this run only";
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Has to come before parsing, so that a value too deep to be written back never gets into
    // m_values.
    if (textNestsTooDeep(bytes, maximumDepth)) {
        keepUnreadableFile("nests too deep");
        return;
    }
    // With exceptions turned off, bad text gives a discarded value instead of a throw. Like an
    // empty file or a top-level array, it fails the is_object test and is kept aside.
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_object())
        m_values = std::move(parsed);
    else
        keepUnreadableFile("is not a JSON object");
}

void Preferences::keepUnreadableFile(const char *reason)
{
    // The user's settings are never replaced by a file that holds only the next change: the unreadable
    // file is kept beside the new one, under a name that says when.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString copy = m_filePath + QStringLiteral(".corrupt-") + stamp;
    // The stamp is exact to the second only. A second copy within the same second gets "-2" after
    // it, the next one "-3".
    for (int n = 2; QFile::exists(copy); ++n)
        copy = m_filePath + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    // After a successful move saving stays allowed, and the next change creates a new file under
    // the old name.
    if (QFile::rename(m_filePath, copy)) {
        m_recoveredCopy = copy;
        qCWarning(lcPreferences).noquote() << "the preferences file" << reason << "; kept it as" << copy
                                           << "and started with default preferences";
    } else {
        // The file is still in its place, and a save would replace it.
        m_saveBlocked = true;
        qCWarning(lcPreferences).noquote()
            << "the preferences file" << reason << "and could not be moved aside;"
            << "changes are kept for this run only";
    }
}

// `depth` is the level that `value` itself takes up. Only objects and arrays count, as in
// textNestsTooDeep, so both checks agree on what is too deep.
bool Preferences::nestsTooDeep(const nlohmann::json &value, int depth)
{
    // Without recursion: the value may be exactly what a recursive walk cannot take.
    std::vector<std::pair<const nlohmann::json *, int>> pending{{&value, depth}};
    // The list holds the nodes still to be visited with their levels, so depth costs heap memory
    // and not stack. The walk ends at the first container beyond the limit.
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (level > maximumDepth)
            return true;
        for (const auto &child : *node)
            pending.emplace_back(&child, level + 1);
    }
    return false;
}

QString Preferences::defaultFilePath()
{
    return UserFolders::config() + QStringLiteral("/preferences.json");
}

namespace {
std::shared_ptr<Preferences> &standardPreferences()
{
    // Made on first use and shared by standard and useAsStandard, which both work on this one
    // pointer.
    static std::shared_ptr<Preferences> preferences;
    return preferences;
}
} // namespace

std::shared_ptr<Preferences> Preferences::standard()
{
    auto &preferences = standardPreferences();
    // The user's file is read only on the first call, so an object set through useAsStandard
    // before that keeps it from being opened here.
    if (!preferences)
        preferences = std::make_shared<Preferences>(defaultFilePath());
    return preferences;
}

void Preferences::useAsStandard(std::shared_ptr<Preferences> preferences)
{
    // Holders of the earlier object keep it; only later calls of standard see the new one. After a
    // null pointer the next call loads the default file again.
    standardPreferences() = std::move(preferences);
}

const nlohmann::json *Preferences::find(const QString &key) const
{
    const auto found = m_values.find(keyText(key));
    // Points into m_values, so it must not be kept across a change to the preferences.
    return found == m_values.end() ? nullptr : &*found;
}

bool Preferences::contains(const QString &key) const
{
    return find(key) != nullptr;
}

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<double> Preferences::numberValue(const QString &key) const
{
    const auto *value = find(key);
    // Whole numbers are accepted too: a stored 3 is returned as 3.0. integerValue is stricter and
    // returns nothing for a stored 3.0.
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<qint64> Preferences::integerValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // The parser stores whole numbers without a minus sign as unsigned, so they can exceed qint64:
    // 9223372036854775807 is returned, while 9223372036854775808 gives nothing instead of turning
    // negative.
    if (value->is_number_unsigned()) {
        const auto whole = value->get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(whole);
    }
    return value->get<qint64>();
}

std::optional<nlohmann::json> Preferences::dictionaryValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_object())
        return std::nullopt;
    // Returns a copy: changes to it take effect only when handed to setDictionary.
    return *value;
}

void Preferences::setBool(const QString &key, bool value)
{
    store(key, value);
}

void Preferences::setString(const QString &key, const QString &value)
{
    store(key, value.toStdString());
}

void Preferences::setInteger(const QString &key, qint64 value)
{
    store(key, value);
}

void Preferences::setNumber(const QString &key, double value)
{
    // JSON has no notation for infinity or NaN. They would be written as null, and numberValue
    // would find no number after the next start.
    if (!std::isfinite(value))
        throw std::invalid_argument("a preference number must be finite");
    store(key, value);
}

void Preferences::setDictionary(const QString &key, const nlohmann::json &value)
{
    if (!value.is_object())
        throw std::invalid_argument("a preference dictionary must be a JSON object");
    // Starts at 2 because the preferences object around it is level 1. What passes here therefore
    // also passes the depth check when the file is next read.
    if (nestsTooDeep(value, 2))
        throw std::invalid_argument("a preference dictionary nests too deep");
    store(key, value);
}

void Preferences::remove(const QString &key)
{
    // Removing an absent key neither writes the file nor notifies observers.
    if (m_values.erase(keyText(key)) == 0)
        return;
    save();
    Q_EMIT valueChanged(key);
}

QMetaObject::Connection Preferences::observe(const QString &key, const QObject *context,
                                             std::function<void()> callback)
{
    // The callback runs on changes only, not once at the start. The connection ends with `context`
    // or with this object, or earlier through the returned handle.
    return connect(this, &Preferences::valueChanged, context,
                   [key, callback = std::move(callback)](const QString &changed) {
                       if (changed == key)
                           callback();
                   });
}

void Preferences::store(const QString &key, nlohmann::json value)
{
    // An absent key is inserted here as null. The setters pass no null, so the comparison below
    // never takes a new key for an unchanged one.
    auto &slot = m_values[keyText(key)];
    // A whole number and the same number as a fraction are equal in JSON but differ in type here.
    if (slot == value && slot.type() == value.type())
        return;
    slot = std::move(value);
    // Saved before the signal, so an observer that reads or sets preferences in turn starts from a
    // finished change.
    save();
    Q_EMIT valueChanged(key);
}

void Preferences::save() const
{
    if (m_filePath.isEmpty() || m_saveBlocked)
        return;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // Writes to a temporary file that replaces the real one only on commit, so a failure at any
    // step leaves the old file whole. The change stays in memory, and the next save tries again
    // with all values.
    QSaveFile file(m_filePath);
    // Text that is not valid UTF-8 is written with replacement characters; with the library's
    // default setting dump would throw here.
    const std::string text = m_values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Private to the user: the file names the servers, accounts and folders the user works with. The
    // new file is made so before anything is written to it, and replaces an older, readable one.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        qCWarning(lcPreferences) << "could not write the preferences file:" << file.errorString();
}

} // namespace Platform

#include "moc_Preferences.cpp"
