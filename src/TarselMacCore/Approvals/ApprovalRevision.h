#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// The user's edit of an action a teammate asked to run: whether it really changes the action, and the reply
// that declines the proposal and asks for the edited one instead.
struct ApprovalRevision {
    QString original;
    QString edited;

    // `edited` without white space and line breaks at either end.
    QString normalizedEdit() const;
    // A non-empty edit that differs from the trimmed original (case and inner spacing count).
    bool isChanged() const;
    // The reply to send, or nothing when the edit changes nothing.
    std::optional<QString> message() const;

    bool operator==(const ApprovalRevision &) const = default;
};

} // namespace TarselMacCore
