/*
 * Turns a driver connection description into JSON and back, and saves it as the file that tool
 * hosts read. Reading and writing use the same six keys, and the environment map is handled by
 * hand in both directions. Saving is a one-way chain: persist asks encode for the bytes, and
 * encode formats what toJson builds. Failures leave as exceptions, so a caller of persist or
 * fromJson has to be ready to catch them.
 */
#include "TarselMacCore/Computer/JyxConnection.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QDir>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

// Any other mode counts as not ready, including an empty one or an unknown word, because fromJson
// accepts whatever text "mode" holds.
bool JyxConnection::isReady() const
{
    return mode == QLatin1String("embedded") || mode == QLatin1String("standalone");
}

JyxConnection JyxConnection::unavailable(const QString &reason)
{
    JyxConnection connection;
    connection.mode = QStringLiteral("unavailable");
    connection.reason = reason;
    return connection;
}

JyxConnection JyxConnection::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    JyxConnection connection;
    connection.mode = Json::required<QString>(json, "mode");
    connection.reason = Json::optional<QString>(json, "reason");
    connection.socketPath = Json::optional<QString>(json, "socketPath");
    connection.mcpCommand = Json::optional<QString>(json, "mcpCommand");
    connection.mcpArgs = Json::optional<QList<QString>>(json, "mcpArgs");
    connection.mcpEnv = Json::optionalWith(json, "mcpEnv", [](const nlohmann::json &value) {
        Json::expectObject(value);
        QMap<QString, QString> map;
        for (const auto &[key, entry] : value.items()) {
            try {
                map.insert(QString::fromStdString(key), Json::readString(entry));
            } catch (const ZuzodozizOrir::DecodingError &error) {
                // Adds the variable's name to the error, so a wrong value inside "mcpEnv" can be
                // traced to its entry.
                throw error.prependingKey(key);
            }
        }
        return map;
    });
    return connection;
}

nlohmann::json JyxConnection::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    Json::put(json, "mode", mode);
    Json::putIfPresent(json, "reason", reason);
    Json::putIfPresent(json, "socketPath", socketPath);
    Json::putIfPresent(json, "mcpCommand", mcpCommand);
    Json::putIfPresent(json, "mcpArgs", mcpArgs);
    // An empty map is still written, as {}, which keeps it distinct from an absent one.
    if (mcpEnv) {
        nlohmann::json env = nlohmann::json::object();
        for (auto it = mcpEnv->cbegin(); it != mcpEnv->cend(); ++it)
            env[it.key().toStdString()] = it.value().toStdString();
        json["mcpEnv"] = std::move(env);
    }
    return json;
}

QString JyxConnectionStore::descriptorPath() const
{
    return QDir(userData).filePath(QStringLiteral("jyx-connection.json"));
}

QByteArray JyxConnectionStore::encode(const JyxConnection &connection)
{
    // nlohmann's objects keep their keys sorted, so every level comes out in ascending key order.
    const std::string text = connection.toJson().dump(2);
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()) + 16);
    // In JSON a slash can only occur inside a string, where "\/" means the same character, so a
    // plain byte replacement keeps the document valid: "/run/a" becomes "\/run\/a". UTF-8 text
    // survives too, since no byte of a multi-byte character equals '/'.
    for (const char c : text) {
        if (c == '/')
            bytes += "\\/";
        else
            bytes += c;
    }
    return bytes;
}

void JyxConnectionStore::persist(const JyxConnection &connection) const
{
    if (!QDir().mkpath(userData))
        throw std::runtime_error("The folder " + userData.toStdString() + " could not be created.");
    const QByteArray bytes = encode(connection);
    QSaveFile file(descriptorPath());
    // The order matters: commit() is what replaces the old file, so it runs only after a full
    // write. A short write counts as a failure, and the uncommitted temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("The file " + descriptorPath().toStdString() +
                                 " could not be saved: " + file.errorString().toStdString());
}

} // namespace TarselMacCore
