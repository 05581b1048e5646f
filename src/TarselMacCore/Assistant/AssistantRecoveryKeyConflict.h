#pragma once

#include "ZuzodozizOrir/Assistant/AssistantDriveRecords.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace TarselMacCore {

// Recognises, after a failed synchronisation, that this computer made a new recovery key although the
// account's history on Drive is protected by another one, and says how to recover.
namespace AssistantRecoveryKeyConflict {

QString message();

// True when the listing has key wraps and none of them is this computer's key id.
bool isForeignAccountKey(const ZuzodozizOrir::NativeAssistantKeyWrapListing &listing,
                         const ZuzodozizOrir::AssistantKeyID &localKeyID);

// Only an invalidKeyWrap failure is looked at (one key-wrap listing); anything that goes wrong while
// looking answers false, and the caller reports the failure itself. Never throws.
QCoro::Task<bool> diagnose(std::exception_ptr error,
                           std::shared_ptr<const ZuzodozizOrir::AssistantDriveSyncTransport> transport,
                           ZuzodozizOrir::AssistantKeyID localKeyID);

} // namespace AssistantRecoveryKeyConflict

} // namespace TarselMacCore
