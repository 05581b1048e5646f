#pragma once

#include "ZuzodozizOrir/Accounts/BotFilesStatus.h"

#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir {

struct Bot;

// The readers of the bot-file replies. A status outside 200-299 gives nothing without reading the body;
// so does a body that does not decode (every named key required, unknown keys ignored).
namespace BotFileResponse {

// {"active": boolean, "conflicts": [ids]}
std::optional<BotFilesStatus> status(int httpStatus, QByteArrayView body);
// {"status": {"active", "conflicts"}}: the status after a conflict was settled.
std::optional<BotFilesStatus> resolved(int httpStatus, QByteArrayView body);
// {"bot": teammate}, only when the teammate is the one asked for (id equal unit for unit).
std::optional<Bot> bot(int httpStatus, QByteArrayView body, QStringView botId);

} // namespace BotFileResponse

} // namespace ZuzodozizOrir
