/*
 * Builds relay requests from fixed ids and account values, and reduces the result of a piece of
 * work to one comparable, printable value. The two request builders share their default id,
 * pairing generation and connection, so a test can vary one argument and know what differs.
 * outcomeOf turns the exceptions it recognises into an Outcome, which the stream operator names
 * when an expectation fails.
 */
#pragma once

// Values and an outcome reader shared by the Watch relay tests.

#include "ZuzodozizOrir/Assistant/AssistantWatchRelayError.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequest.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include "AssistantTestKeys.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <ostream>

namespace AssistantWatchRelayTestSupport {

using namespace ZuzodozizOrir;

// The two request ids differ in a single digit (b810 against b811), so a comparison that skips
// part of the id would confuse them.
inline const QUuid requestID = QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
inline const QUuid otherRequestID = QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
inline const QUuid accountGeneration = QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
inline const QUuid otherAccountGeneration = QUuid(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
// The account scope of the other assistant tests.
using AssistantTestKeys::scope;
inline const QString otherScope =
    QStringLiteral("account-v1-2139ac6b33631d8aa6d98ee97a61d0c045bd4fc88e7cc95b2a5d7f47b2364ad4");
inline const QString eventA = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");
inline const QString eventB = QStringLiteral("QUJDREVGR0hJSktMTU5PUA"); // "ABCDEFGHIJKLMNOP"
// 2^53 - 1. Up to here a double holds every integer exactly; 2^53 + 1 would already round to 2^53.
inline constexpr quint64 largestGeneration = 9007199254740991ULL;

enum class Outcome { accepted, decodingError, invalidRequest, invalidResponse, payloadTooLarge };

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Outcome.
inline std::ostream &operator<<(std::ostream &out, Outcome outcome)
{
    switch (outcome) {
    case Outcome::accepted:
        return out << "accepted";
    case Outcome::decodingError:
        return out << "decodingError";
    case Outcome::invalidRequest:
        return out << "invalidRequest";
    case Outcome::invalidResponse:
        return out << "invalidResponse";
    case Outcome::payloadTooLarge:
        return out << "payloadTooLarge";
    }
    return out;
}

// What running `work` came to: accepted, the JSON reader's error, or a relay error by case.
template <typename F> Outcome outcomeOf(F &&work)
{
    // What the work returns is discarded. An exception of any other type passes through to the
    // calling test instead of becoming an Outcome.
    try {
        work();
        return Outcome::accepted;
    } catch (const DecodingError &) {
        return Outcome::decodingError;
    } catch (const AssistantWatchRelayError &error) {
        switch (error.kind()) {
        case AssistantWatchRelayError::Kind::invalidRequest:
            return Outcome::invalidRequest;
        case AssistantWatchRelayError::Kind::invalidResponse:
            return Outcome::invalidResponse;
        case AssistantWatchRelayError::Kind::payloadTooLarge:
            return Outcome::payloadTooLarge;
        }
    }
    return Outcome::accepted;
}

// Passes no account scope, generation or text, so code reading those from a status request needs a
// fallback.
inline AssistantWatchRelayRequest statusRequest(const QUuid &id = requestID, quint64 pairing = 7,
                                                const QString &connection = QStringLiteral("link-1"))
{
    return AssistantWatchRelayRequest(id, AssistantWatchRelayAction::status, pairing, connection);
}

// Pairing 7 and "link-1" are fixed here; a test that needs another connection has to call the
// constructor itself.
inline AssistantWatchRelayRequest sendRequest(const QString &text = QStringLiteral("Hello"),
                                              const QUuid &id = requestID,
                                              const QUuid &generation = accountGeneration,
                                              const std::optional<QString> &branchHead = std::nullopt)
{
    return AssistantWatchRelayRequest(id, AssistantWatchRelayAction::send, 7, QStringLiteral("link-1"), scope,
                                      generation, text, branchHead);
}

} // namespace AssistantWatchRelayTestSupport
