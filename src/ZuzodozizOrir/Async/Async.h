#pragma once

// The asynchronous toolkit in one include. How the pieces fit together is described in
// CancellationToken.h.

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/OwnerGuard.h"
#include "ZuzodozizOrir/Async/ReplyHandle.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/Timeout.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
