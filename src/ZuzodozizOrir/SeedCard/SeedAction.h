#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace ZuzodozizOrir {

// One welcome card within one bound companion session: at most one action state and one open request
// exist per key.
struct SeedActionKey {
    QUuid sessionId;
    QString botId;
    QString threadId;
    QString cardId;

    bool operator==(const SeedActionKey &) const = default;
};
size_t qHash(const SeedActionKey &key, size_t seed = 0);

// A key plus the look of the card when it was referenced: a changed signature means a changed card.
struct SeedReference {
    QUuid sessionId;
    QString botId;
    QString threadId;
    QString cardId;
    QString signature;

    SeedActionKey key() const { return {sessionId, botId, threadId, cardId}; }
    bool operator==(const SeedReference &) const = default;
};
size_t qHash(const SeedReference &reference, size_t seed = 0);

enum class SeedOperation { answer, check, start };
enum class SeedActionPhase { pending, failed, settled };

template <> struct EnumText<SeedOperation> {
    static constexpr std::string_view typeName = "SeedOperation";
    static constexpr std::array names{std::pair{SeedOperation::answer, std::string_view("answer")},
                                      std::pair{SeedOperation::check, std::string_view("check")},
                                      std::pair{SeedOperation::start, std::string_view("start")}};
};
template <> struct EnumText<SeedActionPhase> {
    static constexpr std::string_view typeName = "SeedActionPhase";
    static constexpr std::array names{std::pair{SeedActionPhase::pending, std::string_view("pending")},
                                      std::pair{SeedActionPhase::failed, std::string_view("failed")},
                                      std::pair{SeedActionPhase::settled, std::string_view("settled")}};
};

// What the user asked for on the card; an answer carries its text exactly as typed.
struct SeedAction {
    struct Answer {
        QString text;
        bool operator==(const Answer &) const = default;
    };
    struct Check {
        bool operator==(const Check &) const = default;
    };
    struct Start {
        bool operator==(const Start &) const = default;
    };
    std::variant<Answer, Check, Start> kind;

    static SeedAction answer(QString text) { return {Answer{std::move(text)}}; }
    static SeedAction check() { return {Check{}}; }
    static SeedAction start() { return {Start{}}; }

    SeedOperation operation() const;
    // The answer text of an answer action; nothing for check and start.
    std::optional<QString> answerText() const;
    bool operator==(const SeedAction &) const = default;
};

// The progress of the latest action on one card, as the coordinator publishes it.
struct SeedActionState {
    SeedReference reference;
    SeedOperation operation = SeedOperation::check;
    SeedActionPhase phase = SeedActionPhase::pending;
    bool inFlight = false;
    std::optional<QString> message;    // absent while pending and once settled
    std::optional<QString> lastAnswer; // the latest answer on this card while its signature holds

    bool operator==(const SeedActionState &) const = default;
};

// Every sentence an action on the welcome card shows.
namespace SeedActionText {

QString invalidAnswer();    // the answer rule is broken
QString alreadyAnswered();  // the card shows another answer
QString cannotStartAgain(); // no receipt, or one past "recorded"/"not started"
QString taskChanged();      // the receipt moved between the first look and the send
QString timedOut();         // the time limit passed while the request is open
QString stillClosing();     // the request lost its footing while open
QString notMatched();       // the reply could not be matched to the stored card
QString couldNotConfirm();  // answer/start: the reply failed its checks, or a non-client failure
QString notAccepted(const QString &description); // answer/start: a 4xx other than 401/408
QString checkFailed(const QString &description); // check: any failure but 401
QString refreshKeptChanging();                   // the fleet refresh saw three different states in a row

// Transport texts raised inside the coordinator for a reply that fails its checks.
QString unrecognizedReceipt();
QString differentAnswer();
QString receiptChanged();
QString notMatchedError(); // the check sentence's description for a rejected merge

} // namespace SeedActionText

} // namespace ZuzodozizOrir
