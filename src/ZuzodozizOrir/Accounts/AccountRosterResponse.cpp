/*
 * Turns HTTP status codes, and for reads the body, into the outcomes the bot index works with. The
 * body is decoded for status 200 alone.
 */
#include "ZuzodozizOrir/Accounts/AccountRosterResponse.h"

#include "ZuzodozizOrir/Accounts/AccountRoster.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

AccountRosterReadResult AccountRosterResponse::parse(int httpStatus, QByteArrayView body)
{
    switch (httpStatus) {
    case 200:
        try {
            // Throws only when the reply as a whole does not decode; single unreadable records
            // were already dropped by AccountRoster::fromJson, so 200 may give a shorter list.
            return Json::decode<AccountRoster>(body).bots;
        } catch (const DecodingError &) {
            return AccountRosterUnavailable::failed;
        }
    case 401:
    case 403:
        return AccountRosterUnavailable::signedOut;
    case 404:
    case 405:
        return AccountRosterUnavailable::notSupported;
    default:
        return AccountRosterUnavailable::failed;
    }
}

bool AccountRosterWriteResponse::putSucceeded(int httpStatus)
{
    return httpStatus >= 200 && httpStatus <= 299;
}

bool AccountRosterWriteResponse::deleteSucceeded(int httpStatus)
{
    return putSucceeded(httpStatus) || httpStatus == 404;
}

} // namespace ZuzodozizOrir
