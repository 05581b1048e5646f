#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// The web bot's page of one board task.
namespace TarselBotTaskLink {
inline constexpr auto mainPage = "/app/bot";
// "/app/bot/task/<id>" for an id of the plain id form (1 to 128 ASCII letters, digits, "_" or "-"), else
// the web bot's main page: no other id ever enters a path.
QString path(const std::optional<QString> &taskId);
} // namespace TarselBotTaskLink

} // namespace TarselMacCore
