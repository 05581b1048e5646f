/*
 * Gives capability requests of a live session a common ending: a value is handed on only while the
 * connection that asked for it is current, and foreign exceptions leave as RoomManagementError. A
 * caller first passes its contract through required, then hands the transport's task to managed or
 * managedVoid. These await the task, compare the generation and pass foreign exceptions to
 * throwManaged. The small coroutines in LiveSessionDetail let methods that are not coroutines
 * themselves return a task when there is nothing to start or the request is refused.
 */
#pragma once

// What the parts of the live session share: the includes of its capabilities and helpers, and the
// capability check and request wrapper of rooms, agents and teammate settings.

#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include "TarselMacCore/Composer/AttachmentRules.h"
#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Logging.h"
#include "TarselMacCore/Messages/RoomMessageSendError.h"
#include "TarselMacCore/Rooms/RoomManagementTransport.h"
#include "TarselMacCore/Roster/AccountRosterConsentStore.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
#include "TarselMacCore/TeammateSettings/BotSettingsTransport.h"
#include "TarselMacCore/Transport/FailureSentences.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportFailure.h"
#include "ZuzodozizOrir/Accounts/AccountRosterFold.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"
#include "ZuzodozizOrir/Accounts/BotFileRereader.h"
#include "ZuzodozizOrir/Accounts/BotFileTransport.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace TarselMacCore {

namespace LiveSessionDetail {

inline QCoro::Task<> nothingToDo()
{
    co_return;
}

inline QCoro::Task<SendOutcome> outcomeNow(SendOutcome outcome)
{
    co_return outcome;
}

// Waits for a send whose outcome only its entry shows.
inline QCoro::Task<> settled(QCoro::Task<SendOutcome> sending)
{
    co_await std::move(sending);
}

// The error reaches the caller when it awaits the task, not at the call, because the throw happens
// inside a coroutine. T needs a default constructor.
template <typename T> QCoro::Task<T> refused(RoomManagementError error)
{
    throw error;
    // Never reached, but its presence makes this a coroutine; without it the throw would escape at
    // the call itself.
    co_return T{};
}

inline QCoro::Task<> refusedVoid(RoomManagementError error)
{
    throw error;
    co_return;
}

} // namespace LiveSessionDetail

// Throws at the call, as this is no coroutine. A caller that promises a task must catch the error
// and return it through refused, as setSidebarPlacement does.
template <typename Contract>
std::shared_ptr<Contract> LiveSessionModel::required(const std::shared_ptr<Contract> &contract) const
{
    if (!m_account || !m_transport || !contract)
        throw RoomManagementError::unavailable();
    return contract;
}

// Translates what a management request ended with; a result of a generation that ended is `unavailable`.
inline void LiveSessionModel::throwManaged(QPointer<LiveSessionModel> self, QUuid connectionId,
                                           std::exception_ptr error)
{
    // Compared before the error is looked at, so a failure from an ended connection is never
    // worded as one of the current session.
    const bool current = self && self->isCurrent(connectionId);
    if (!current)
        throw RoomManagementError::unavailable();
    try {
        std::rethrow_exception(error);
    } catch (const RoomManagementError &) {
        throw;
    } catch (...) {
    }
    // A connection that failed says what a sheet shows for any failure that is not a refusal.
    throw RoomManagementError::failed(failureSentence(FailedOperation::roomManagement, error));
}

template <typename T>
QCoro::Task<T> LiveSessionModel::managed(QPointer<LiveSessionModel> self, QUuid connectionId,
                                         QCoro::Task<T> operation)
{
    std::exception_ptr error;
    try {
        T value = co_await std::move(operation);
        // The model may have been destroyed or reconnected while the operation was suspended,
        // hence the QPointer and the second look after the await.
        if (!self || !self->isCurrent(connectionId))
            throw RoomManagementError::unavailable();
        co_return value;
    } catch (const RoomManagementError &) {
        // Also catches the unavailable thrown a few lines up, which must not be reworded as a
        // failed transfer.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    throwManaged(self, connectionId, error);
    throw RoomManagementError::unavailable(); // not reached
}

inline QCoro::Task<> LiveSessionModel::managedVoid(QPointer<LiveSessionModel> self, QUuid connectionId,
                                                   QCoro::Task<> operation)
{
    std::exception_ptr error;
    try {
        co_await std::move(operation);
        if (!self || !self->isCurrent(connectionId))
            throw RoomManagementError::unavailable();
        co_return;
    } catch (const RoomManagementError &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    throwManaged(self, connectionId, error);
}

} // namespace TarselMacCore
