#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// How tool hosts reach the computer-use driver: whether it is on ("embedded", "standalone") or why not
// ("unavailable" with a reason), its socket, and the MCP command, arguments and environment that open a
// connection to it.
struct JyxConnection {
    QString mode;
    std::optional<QString> reason;
    std::optional<QString> socketPath;
    std::optional<QString> mcpCommand;
    std::optional<QList<QString>> mcpArgs;
    std::optional<QMap<QString, QString>> mcpEnv;

    bool isReady() const;
    static JyxConnection unavailable(const QString &reason);

    // "mode" is required text; every other key is optional (null reads as absent, a wrong type fails);
    // other keys are ignored.
    static JyxConnection fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    bool operator==(const JyxConnection &) const = default;
};

// Writes the connection file "jyx-connection.json" in the user data folder for tool hosts outside this
// program. It is only ever replaced, never read back or removed.
struct JyxConnectionStore {
    QString userData;

    QString descriptorPath() const;
    // The file's bytes: pretty-printed, keys in ascending order at every level, "/" written as "\/".
    static QByteArray encode(const JyxConnection &connection);
    // Creates the folder, then replaces the file atomically. Throws std::runtime_error with a readable
    // description on failure; the previous file then stays.
    void persist(const JyxConnection &connection) const;

    bool operator==(const JyxConnectionStore &) const = default;
};

} // namespace TarselMacCore
