#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <array>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// One pairing between phone and Watch: the pair of values that requests carry as `connectionID` and
// `pairingGeneration`.
struct AssistantWatchRelayPairingContext {
    QString connectionID;
    quint64 generation = 0;

    ZUZODOZIZORIR_CANONICAL_FIELDS(connectionID_, generation_)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(AssistantWatchRelayPairingContext)
};

// Tells the other side that relay state for a pairing is no longer valid. A plain value that can be built
// invalid: encoded() and decode() check it (schema version 1, pairing generation 1 ... 2^53 - 1, a
// connection id of 1 to 256 bytes; any characters, unlike a request's).
//
// Unlike a request or a response it is written without sorting: the five keys in field order, every "/"
// escaped as "\/", at most 1024 bytes. Readers take the keys in any order.
struct AssistantWatchRelayInvalidateRequest {
    enum class Reason { locked, accountChanged, unpaired };

    static constexpr quint32 version = 1;
    static constexpr qsizetype maximumEncodedBytes = 1024;
    static constexpr qsizetype maximumConnectionIDBytes = 256;

    quint32 schemaVersion = version;
    QUuid requestID;
    quint64 pairingGeneration = 0;
    QString connectionID;
    Reason reason = Reason::locked;

    ZUZODOZIZORIR_CANONICAL_FIELDS(schemaVersion_, requestID_, pairingGeneration_, connectionID_, reason_)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(AssistantWatchRelayInvalidateRequest)

    // Throws AssistantWatchRelayError: invalidRequest for a broken rule, payloadTooLarge above 1024 bytes.
    QByteArray encoded() const;
    // Above 1024 bytes throws payloadTooLarge without parsing; JSON that does not read as an invalidation
    // throws the reader's DecodingError; a broken rule throws invalidRequest. Keys may come in any order.
    static AssistantWatchRelayInvalidateRequest decode(QByteArrayView bytes);
};

} // namespace ZuzodozizOrir

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::AssistantWatchRelayInvalidateRequest::Reason> {
    using Reason = ZuzodozizOrir::AssistantWatchRelayInvalidateRequest::Reason;
    static constexpr std::string_view typeName = "Reason";
    static constexpr std::array names{
        std::pair{Reason::locked, std::string_view("locked")},
        std::pair{Reason::accountChanged, std::string_view("accountChanged")},
        std::pair{Reason::unpaired, std::string_view("unpaired")},
    };
};
