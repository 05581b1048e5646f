#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

class AssistantWatchRelayRequest;

// How the phone's answer turned out.
enum class AssistantWatchRelayState {
    ready,
    signInRequired,
    locked,
    driveUnavailable,
    branchSelectionRequired,
    replied,
    syncPending,
    uncertain,
    rejected,
};

enum class AssistantWatchRelayRole { user, assistant };

// One message of the recent history as the Watch shows it. Identified by `id`, an event id.
struct AssistantWatchRelayDisplayMessage {
    QString id;
    AssistantWatchRelayRole role = AssistantWatchRelayRole::user;
    QString text;

    ZUZODOZIZORIR_CANONICAL_FIELDS(id_, role_, text_)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(AssistantWatchRelayDisplayMessage)
    static AssistantWatchRelayDisplayMessage fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

// One branch the user can choose; a request names the chosen one by sending its `id` as the branch head.
struct AssistantWatchRelayBranch {
    QString id;
    AssistantWatchRelayRole role = AssistantWatchRelayRole::user;
    QString preview;

    ZUZODOZIZORIR_CANONICAL_FIELDS(id_, role_, preview_)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(AssistantWatchRelayBranch)
    static AssistantWatchRelayBranch fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

// The phone's answer to one request: an outcome and a small, bounded view of the conversation. A response
// can be built invalid (it is a plain value); encoded() refuses one and decode() refuses one on arrival.
//
// Rules, in the order they are checked (the first broken one throws invalidResponse): schema version 1;
// pairing generation 1 ... 2^53 - 1; the account fields as in a request; at most 6 history entries and 8
// branches; each entry and branch names an event id and holds display text (at most 1024 and 128 bytes);
// a reply of display text up to 10240 bytes; a message up to 512 bytes of any text; then what the state
// allows (see validate()).
struct AssistantWatchRelayResponse {
    static constexpr quint32 version = 1;
    static constexpr qsizetype maximumEncodedBytes = 49152;
    static constexpr qsizetype maximumHistoryCount = 6;
    static constexpr qsizetype maximumBranchCount = 8;
    static constexpr qsizetype maximumHistoryMessageBytes = 1024;
    static constexpr qsizetype maximumBranchPreviewBytes = 128;
    static constexpr qsizetype maximumReplyBytes = 10240;
    static constexpr qsizetype maximumMessageBytes = 512;

    quint32 schemaVersion = version;
    QUuid requestID;
    quint64 pairingGeneration = 0;
    AssistantWatchRelayState state = AssistantWatchRelayState::ready;
    std::optional<QString> accountScopeIdentifier;
    std::optional<QUuid> accountGeneration;
    QList<AssistantWatchRelayDisplayMessage> history;
    QList<AssistantWatchRelayBranch> branches;
    std::optional<QString> replyText;
    std::optional<QString> message;

    ZUZODOZIZORIR_CANONICAL_FIELDS(schemaVersion_, requestID_, pairingGeneration_, state_,
                                   accountScopeIdentifier_, accountGeneration_, history_, branches_,
                                   replyText_, message_)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(AssistantWatchRelayResponse)

    // Throws AssistantWatchRelayError::invalidResponse.
    void validate() const;

    // Validates, then writes one JSON object with sorted keys ("history" and "branches" always, absent
    // optionals left out, "/" unescaped, UUIDs in upper case). Throws payloadTooLarge above 49152 bytes.
    QByteArray encoded() const;
    // Above 49152 bytes throws payloadTooLarge without parsing; JSON that does not read as a response
    // (a missing "history" or "branches" included) throws the reader's DecodingError; a response that
    // breaks a rule throws invalidResponse.
    static AssistantWatchRelayResponse decode(QByteArrayView bytes);

    // Whether this answers `request`: the same request id and pairing generation and, when the request
    // names an account, the same account scope identifier and account generation.
    bool matches(const AssistantWatchRelayRequest &request) const;
};

} // namespace ZuzodozizOrir

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::AssistantWatchRelayState> {
    using State = ZuzodozizOrir::AssistantWatchRelayState;
    static constexpr std::string_view typeName = "AssistantWatchRelayState";
    static constexpr std::array names{
        std::pair{State::ready, std::string_view("ready")},
        std::pair{State::signInRequired, std::string_view("signInRequired")},
        std::pair{State::locked, std::string_view("locked")},
        std::pair{State::driveUnavailable, std::string_view("driveUnavailable")},
        std::pair{State::branchSelectionRequired, std::string_view("branchSelectionRequired")},
        std::pair{State::replied, std::string_view("replied")},
        std::pair{State::syncPending, std::string_view("syncPending")},
        std::pair{State::uncertain, std::string_view("uncertain")},
        std::pair{State::rejected, std::string_view("rejected")},
    };
};

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::AssistantWatchRelayRole> {
    static constexpr std::string_view typeName = "AssistantWatchRelayRole";
    static constexpr std::array names{
        std::pair{ZuzodozizOrir::AssistantWatchRelayRole::user, std::string_view("user")},
        std::pair{ZuzodozizOrir::AssistantWatchRelayRole::assistant, std::string_view("assistant")},
    };
};
