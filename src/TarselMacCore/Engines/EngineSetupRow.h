#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace TarselMacCore {

// One engine as the account's server describes it for set-up (GET /api/instances read as set-up rows).
struct EngineSetupRow {
    struct Snapshot {
        QString state; // "available" means usable now
        std::optional<QString> reason;
        std::optional<bool> authenticated;
        bool operator==(const Snapshot &) const = default;
    };
    struct Install {
        std::optional<QMap<QString, QString>> command; // platform name to one shell command
        std::optional<QString> docsUrl;
        std::optional<QString> signInCommand;
        std::optional<bool> needsNode;
        bool operator==(const Install &) const = default;
    };

    QString instanceId;
    std::optional<QString> displayName;
    Snapshot snapshot;
    std::optional<Install> install;
    std::optional<QString> hostPlatform; // the server machine's platform word ("darwin", "linux")

    const QString &id() const { return instanceId; }
    QString name() const { return displayName.value_or(instanceId); }
    bool operator==(const EngineSetupRow &) const = default;
    static EngineSetupRow fromJson(const nlohmann::json &json);
};

// The one next thing to do for an engine.
struct EngineSetupStep {
    struct Install {
        QString command;
        bool needsNode = false;
        bool operator==(const Install &) const = default;
    };
    struct SignIn {
        QString command;
        bool operator==(const SignIn &) const = default;
    };
    struct Docs {
        QUrl address;
        bool operator==(const Docs &) const = default;
    };
    struct OnServer {
        QString message;
        bool operator==(const OnServer &) const = default;
    };
    struct Nothing {
        QString message;
        bool operator==(const Nothing &) const = default;
    };
    struct Ready {
        bool operator==(const Ready &) const = default;
    };
    std::variant<Install, SignIn, Docs, OnServer, Nothing, Ready> kind;

    // The short state word shown beside the engine's name.
    QString status() const;
    bool operator==(const EngineSetupStep &) const = default;
};

// Turns one row into its next step. "This computer can act" when the server runs here and on this
// client's platform (an absent platform counts as this one); only then are commands offered to run here.
namespace EngineSetupPlanner {

// The platform word this client reads install commands under ("linux" here).
QString thisPlatform();
EngineSetupStep step(const EngineSetupRow &row, bool serverIsOnThisComputer);
// Whether a command may be handed to the terminal: after trimming spaces and tabs, 1 to 400 characters,
// no line break or NUL.
bool isOneLine(const QString &command);

} // namespace EngineSetupPlanner

} // namespace TarselMacCore
