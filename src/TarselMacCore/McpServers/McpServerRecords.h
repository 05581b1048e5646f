#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace TarselMacCore {

// One MCP tool server as the account's server lists it. Secret values never reach the application:
// only the names of the stored variables (`envKeys`, sorted by code point).
struct McpServer {
    QString id;
    QString name;
    QString command;
    QStringList args;
    QStringList envKeys;
    bool enabled = true;
    std::optional<QStringList> bots; // none: every teammate

    bool hasSecrets() const { return !envKeys.isEmpty(); }
    // The command and its arguments joined with single spaces, unquoted.
    QString commandLine() const;
    bool operator==(const McpServer &) const = default;
    static McpServer fromJson(const nlohmann::json &json);
};

// The outcome of a trial start.
struct McpTestResult {
    struct Tool {
        QString name;
        std::optional<QString> description;
        bool operator==(const Tool &) const = default;
    };
    bool ok = false;
    std::optional<QList<Tool>> tools;
    std::optional<QString> error;
    bool operator==(const McpTestResult &) const = default;
    static McpTestResult fromJson(const nlohmann::json &json);
};

// The editable form of an entry: arguments one per line, variables as NAME=value lines. Stored values
// are never shown, so a draft of an entry with secrets starts with "NAME=" lines that must be filled again.
struct McpServerDraft {
    std::optional<QString> id;
    QString name;
    QString command;
    QString argsText;
    QString envText;
    bool enabled = true;
    QStringList storedEnvKeys;
    std::optional<QStringList> bots;

    McpServerDraft() = default;
    explicit McpServerDraft(const McpServer &server);

    // Lines as they stand (not trimmed), empty ones dropped.
    QStringList args() const;
    // Trimmed lines with "=" after a non-empty name; the value kept as it stands; a later name wins.
    QMap<QString, QString> env() const;
    // The first rule the draft breaks, as the sentence shown; none when it may be saved.
    std::optional<QString> problem() const;
    // The save body; does not validate.
    nlohmann::json body() const;

    // The body that turns a secret-free entry on or off; none for an entry with secrets.
    static std::optional<nlohmann::json> toggleBody(const McpServer &server, bool enabled);
    static std::optional<QString> commandProblem(const QString &command);
    // 1 to `max` characters, the first passing `first`, every other passing `rest`.
    static bool matches(const QString &text, const std::function<bool(QChar)> &first,
                        const std::function<bool(QChar)> &rest, qsizetype max);

    bool operator==(const McpServerDraft &) const = default;
};

} // namespace TarselMacCore
