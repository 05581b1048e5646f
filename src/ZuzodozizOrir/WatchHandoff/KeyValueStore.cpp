/*
 * Keeps byte values by key, either in a hash in memory or in one JSON file. The file store holds
 * no cache: a lookup reads the whole file, and a change reads it, edits the map and replaces the
 * file.
 */
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ZuzodozizOrir {

std::optional<QByteArray> MemoryKeyValueStore::value(const QString &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

bool MemoryKeyValueStore::setValue(const QString &key, const QByteArray &data)
{
    // A refused write leaves the earlier value in place.
    if (failWrites)
        return false;
    m_values.insert(key, data);
    return true;
}

bool MemoryKeyValueStore::remove(const QString &key)
{
    if (failWrites)
        return false;
    // Removing a key that is not there also counts as success.
    m_values.remove(key);
    return true;
}

JsonFileKeyValueStore::JsonFileKeyValueStore(QString path)
    : m_path(std::move(path))
{
}

QHash<QString, QByteArray> JsonFileKeyValueStore::readAll() const
{
    QHash<QString, QByteArray> values;
    QFile file(m_path);
    // A missing file counts as empty, which lets the first setValue create it.
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const std::optional<Json::Value> json = Json::parse(file.readAll());
    if (!json || !json->is_object())
        return values;
    for (const auto &[name, encoded] : json->items()) {
        // An entry that is not a string, or not valid base64, is skipped alone and the others
        // still load.
        if (!encoded.is_string())
            continue;
        // Without the abort option Qt skips invalid characters and would return altered bytes as
        // if they were the value.
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(encoded.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            values.insert(QString::fromStdString(name), *decoded);
    }
    return values;
}

bool JsonFileKeyValueStore::writeAll(const QHash<QString, QByteArray> &values)
{
    nlohmann::json object = nlohmann::json::object();
    // JSON strings hold text, so arbitrary bytes go in as base64: the bytes "hi" become "aGk=".
    for (auto it = values.begin(); it != values.end(); ++it)
        object[it.key().toStdString()] = it.value().toBase64().toStdString();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The mode is set while the new file is still empty, before the values go in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(object.dump()));
    // QSaveFile remembers a failed write, so commit answers false for it too and the old file
    // stays as it was.
    return file.commit();
}

std::optional<QByteArray> JsonFileKeyValueStore::value(const QString &key) const
{
    const QHash<QString, QByteArray> values = readAll();
    const auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    return *found;
}

bool JsonFileKeyValueStore::setValue(const QString &key, const QByteArray &data)
{
    QHash<QString, QByteArray> values = readAll();
    values.insert(key, data);
    return writeAll(values);
}

bool JsonFileKeyValueStore::remove(const QString &key)
{
    QHash<QString, QByteArray> values = readAll();
    values.remove(key);
    return writeAll(values);
}

} // namespace ZuzodozizOrir
