#pragma once

#include "TarselMacCore/Transport/TransportFailure.h"

#include <QString>

#include <exception>
#include <optional>

namespace TarselMacCore {

// What was being done when a server call failed: the failure is worded for it. Operations that need no
// words of their own share a row of the table (every operation of the live session says the same).
enum class FailedOperation {
    liveSession,      // the connection, its stream, teammate sends and answers to approval cards
    roomSend,         // a message sent to a room
    roomManagement,   // making and changing groups and agents from the sidebar
    attachmentUpload, // the words after "<name> didn’t upload."
    welcomeAnswer,    // the answer to a welcome question card
    signInPassword,
    signInEmailCode,
    signInProvider, // finishing a sign-in begun in the browser
    routines,
    webhooks,
    vault,       // reading the vault; a refusal there means the server does not run on this computer
    vaultAction, // backing up, restoring, importing
    usage,
    feedback,
    accountSettings,
    browser,         // the browser preview's reads and steps
    browserTakeover, // what a person types or clicks into the browser
    calendar,
    modelProviders,
    serverSharing,
    mcpServers,
    teammateActivity,
    teammateMemory,
    worktreeReview,
};

// The one place a failure becomes the sentence a person reads. `failure` is none for an exception that
// is no server call's failure (a bug, or a feature's own error its caller did not word first).
QString failureSentence(FailedOperation operation, const std::optional<TransportFailure> &failure);
// The same for an exception; a request this computer withheld before sending it says why, where the
// operation shows that.
QString failureSentence(FailedOperation operation, const std::exception_ptr &error);
// The same for the exception being handled (inside a catch block).
inline QString currentFailureSentence(FailedOperation operation)
{
    return failureSentence(operation, std::current_exception());
}

} // namespace TarselMacCore
