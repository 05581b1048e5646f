#pragma once

#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Conversation/ReadMarkTransport.h"
#include "TarselMacCore/Conversation/WelcomeCardTransport.h"
#include "TarselMacCore/LiveSession/NativeSessionTransport.h"
#include "TarselMacCore/LiveSession/SessionContracts.h"
#include "TarselMacCore/Rooms/RoomManagementTransport.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
#include "TarselMacCore/TeammateSettings/BotSettingsTransport.h"
#include "ZuzodozizOrir/Accounts/BotFileTransport.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

#include <concepts>

namespace TarselMacCore {

// The contracts that `T` implements, as the compiler knows them from its type, all sharing ownership of
// the one object. Give it the most derived type: what a base class pointer hides is not handed on.
template <std::derived_from<NativeSessionTransport> T>
SessionContracts contractsOf(const std::shared_ptr<T> &object)
{
    SessionContracts contracts;
    contracts.session = object;
    if constexpr (std::derived_from<T, ZuzodozizOrir::ComposerTransport>)
        contracts.roomMessages = object;
    if constexpr (std::derived_from<T, AccountRosterTransport>)
        contracts.accountRoster = object;
    if constexpr (std::derived_from<T, AccountRosterWriteTransport>)
        contracts.accountRosterWrites = object;
    if constexpr (std::derived_from<T, ZuzodozizOrir::BotFileTransport>)
        contracts.botFiles = object;
    if constexpr (std::derived_from<T, RoomManagementTransport>)
        contracts.roomManagement = object;
    if constexpr (std::derived_from<T, BotSettingsTransport>)
        contracts.botSettings = object;
    if constexpr (std::derived_from<T, AttachmentUploadTransport>)
        contracts.attachmentUploads = object;
    if constexpr (std::derived_from<T, ReadMarkTransport>)
        contracts.readMarks = object;
    if constexpr (std::derived_from<T, WelcomeCardTransport>)
        contracts.welcomeCards = object;
    return contracts;
}

} // namespace TarselMacCore
