#pragma once

#include "ZuzodozizOrir/Accounts/AccountRosterRead.h"

#include <QByteArrayView>

namespace ZuzodozizOrir {

// How the replies of the bot-index calls read.
namespace AccountRosterResponse {

// GET: 200 with a readable {"bots": [...]} gives its records; 401/403 `signedOut`; 404/405
// `notSupported`; anything else, an unreadable 200 included, `failed`.
AccountRosterReadResult parse(int httpStatus, QByteArrayView body);

} // namespace AccountRosterResponse

namespace AccountRosterWriteResponse {

// PUT: written for 200-299.
bool putSucceeded(int httpStatus);
// DELETE: done for 200-299, and for 404 (there was nothing to delete).
bool deleteSucceeded(int httpStatus);

} // namespace AccountRosterWriteResponse

} // namespace ZuzodozizOrir
