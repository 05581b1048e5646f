#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Instance.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/ModelSelection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

namespace BotSettingsRules {
inline constexpr int nameMax = 100;
inline constexpr int titleMax = 200;
inline constexpr int descriptionMax = 4000;
inline constexpr int fallbacksMax = 3;
// The colours offered for a teammate, in the order shown.
QStringList colors();
} // namespace BotSettingsRules

// A teammate's settings as the sheet edits them.
struct BotSettingsDraft {
    QString name;
    QString title;
    QString description;
    QString color;
    bool notifications = false;
    bool pinned = false;
    bool hidden = false;
    bool speakReplies = false;
    bool taskWorktrees = false;
    QString instanceId;
    QString model;
    QList<ZuzodozizOrir::ModelSelection> fallbacks;

    static BotSettingsDraft fromBot(const ZuzodozizOrir::Bot &bot);

    // The first thing wrong with the draft, or nothing when it can be saved.
    std::optional<QString> problem() const;
    std::optional<QString> fallbackProblem() const;
    // The update body: only what differs from `opened`.
    nlohmann::json changes(const BotSettingsDraft &opened) const;

    bool operator==(const BotSettingsDraft &) const = default;
};

// One engine the teammate can run on.
struct BotModelChoice {
    QString instanceId;
    QString name;
    bool available = false;
    QList<ZuzodozizOrir::ModelOption> models;
    QString defaultModel;

    struct Route {
        ZuzodozizOrir::ModelSelection route;
        QString label;
        bool operator==(const Route &) const = default;
    };

    static QList<BotModelChoice> from(const QList<ZuzodozizOrir::Instance> &instances);
    // Every pickable engine and model, labelled "Engine · Model", unavailable engines marked.
    static QList<Route> routes(const QList<BotModelChoice> &choices);

    bool operator==(const BotModelChoice &) const = default;
};

namespace FailoverNote {
// A transcript note that a fallback model answered.
bool isFailover(const ZuzodozizOrir::Message &message);
} // namespace FailoverNote

} // namespace TarselMacCore
