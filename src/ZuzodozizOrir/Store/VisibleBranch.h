#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

struct CompanionState;

// The last message of the thread's visible transcript, found without copying the branch.
std::optional<Message> lastVisibleMessage(const CompanionState &state, const QString &threadId);

} // namespace ZuzodozizOrir
