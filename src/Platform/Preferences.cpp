#include "Platform/Preferences.h"

#include "Platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Platform {

namespace {

std::string keyText(const QString &key)
{
    return key.toStdString();
}

} // namespace

Preferences::Preferences(QObject *parent)
    : QObject(parent)
{
}

Preferences::Preferences(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferences) << "could not open the preferences file:" << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_object())
        m_values = std::move(parsed);
    else
        qCWarning(lcPreferences) << "the preferences file is not a JSON object; starting empty";
}

QString Preferences::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/preferences.json");
}

namespace {
std::shared_ptr<Preferences> &standardPreferences()
{
    static std::shared_ptr<Preferences> preferences;
    return preferences;
}
} // namespace

std::shared_ptr<Preferences> Preferences::standard()
{
    auto &preferences = standardPreferences();
    if (!preferences)
        preferences = std::make_shared<Preferences>(defaultFilePath());
    return preferences;
}

void Preferences::useAsStandard(std::shared_ptr<Preferences> preferences)
{
    standardPreferences() = std::move(preferences);
}

const nlohmann::json *Preferences::find(const QString &key) const
{
    const auto found = m_values.find(keyText(key));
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
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<qint64> Preferences::integerValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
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
    if (!std::isfinite(value))
        throw std::invalid_argument("a preference number must be finite");
    store(key, value);
}

void Preferences::setDictionary(const QString &key, const nlohmann::json &value)
{
    if (!value.is_object())
        throw std::invalid_argument("a preference dictionary must be a JSON object");
    store(key, value);
}

void Preferences::remove(const QString &key)
{
    if (m_values.erase(keyText(key)) == 0)
        return;
    save();
    Q_EMIT valueChanged(key);
}

QMetaObject::Connection Preferences::observe(const QString &key, const QObject *context,
                                             std::function<void()> callback)
{
    return connect(this, &Preferences::valueChanged, context,
                   [key, callback = std::move(callback)](const QString &changed) {
                       if (changed == key)
                           callback();
                   });
}

void Preferences::store(const QString &key, nlohmann::json value)
{
    auto &slot = m_values[keyText(key)];
    // A whole number and the same number as a fraction are equal in JSON but differ in type here.
    if (slot == value && slot.type() == value.type())
        return;
    slot = std::move(value);
    save();
    Q_EMIT valueChanged(key);
}

void Preferences::save() const
{
    if (m_filePath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    const std::string text = m_values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        qCWarning(lcPreferences) << "could not write the preferences file:" << file.errorString();
}

} // namespace Platform
