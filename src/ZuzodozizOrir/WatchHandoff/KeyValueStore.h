#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A small store of byte values by key, as a watch keeps its settings: in memory, or one JSON file.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<QByteArray> value(const QString &key) const = 0;
    // False when the value could not be made durable.
    virtual bool setValue(const QString &key, const QByteArray &data) = 0;
    virtual bool remove(const QString &key) = 0;
};

class MemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<QByteArray> value(const QString &key) const override;
    bool setValue(const QString &key, const QByteArray &data) override;
    bool remove(const QString &key) override;

    // A test's way to make the next writes fail.
    bool failWrites = false;

private:
    QHash<QString, QByteArray> m_values;
};

// One JSON object in a file (values in base64), replaced whole on every write through QSaveFile with mode
// 0600. A file that does not read is an empty store.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    explicit JsonFileKeyValueStore(QString path);
    std::optional<QByteArray> value(const QString &key) const override;
    bool setValue(const QString &key, const QByteArray &data) override;
    bool remove(const QString &key) override;

private:
    QHash<QString, QByteArray> readAll() const;
    bool writeAll(const QHash<QString, QByteArray> &values);
    QString m_path;
};

} // namespace ZuzodozizOrir
