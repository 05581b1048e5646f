#pragma once

#include "TarselMacCore/Composer/ComposerAttachment.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace TarselMacCore {

// Where the signed-in session stands. `degraded` and `failed` carry the sentence the window shows.
struct ConnectionState {
    enum class Kind { signedOut, connecting, live, degraded, failed };

    Kind kind = Kind::signedOut;
    QString text; // degraded: "reconnecting in Ns"; failed: the failure sentence; empty otherwise

    static ConnectionState signedOut() { return {Kind::signedOut, {}}; }
    static ConnectionState connecting() { return {Kind::connecting, {}}; }
    static ConnectionState live() { return {Kind::live, {}}; }
    static ConnectionState degraded(QString text) { return {Kind::degraded, std::move(text)}; }
    static ConnectionState failed(QString text) { return {Kind::failed, std::move(text)}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const ConnectionState &) const = default;
};

// Where a message on its way stands, for teammate and room sends alike.
struct SendStatus {
    enum class Kind {
        sending,           // asked for, no answer yet
        accepted,          // taken, with a message id to watch the transcript for where one came back
        acceptedUntracked, // a room took it without a message id
        reported,          // a teammate send's receipt named a state of its own, shown as it stands
        unknown,           // delivery is unknown: the message may already be there
        rejected           // refused or failed; the sentence says why
    };

    Kind kind = Kind::sending;
    QString text; // reported: the server's word; rejected: the sentence to show; empty otherwise

    static SendStatus sending() { return {Kind::sending, {}}; }
    static SendStatus accepted() { return {Kind::accepted, {}}; }
    static SendStatus acceptedUntracked() { return {Kind::acceptedUntracked, {}}; }
    static SendStatus unknown() { return {Kind::unknown, {}}; }
    static SendStatus rejected(QString sentence) { return {Kind::rejected, std::move(sentence)}; }
    // A receipt's state: "accepted" has its own meaning; any other word is shown verbatim.
    static SendStatus receipt(const QString &state)
    {
        return state == u"accepted" ? accepted() : SendStatus{Kind::reported, state};
    }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const SendStatus &) const = default;
};

// The delivery status of a room message.
using RoomSendStatus = SendStatus;

// A teammate message on its way; identified by `id`, the client intent id of the send.
struct PendingSend {
    QString id;
    QString threadId;
    QString text;
    SendStatus state;
    std::optional<QString> messageId;
    // What the composer held when the message was made, so that a refused send loses nothing.
    QString draft;
    QList<ComposerAttachment> attachments;
    // A failed send whose draft could not go back into the composer stays until the user dismisses it.
    bool keptUntilDismissed = false;

    bool operator==(const PendingSend &) const = default;
};

// A room message on its way; identified by `id`.
struct PendingRoomSend {
    QString id;
    QString threadId;
    QString text;
    RoomSendStatus status;
    std::optional<QString> messageId;

    bool operator==(const PendingRoomSend &) const = default;
};

// The state of an answer to an approval request.
struct ApprovalResponseState {
    enum class Kind { sending, answered, retryable, rejected, unknown, unavailable };

    Kind kind = Kind::sending;
    QString text; // every case but sending and unavailable

    bool operator==(const ApprovalResponseState &) const = default;
};

// The key of one approval request: the UTF-8 byte count of the thread id in decimal, ":", the thread id,
// then the request id. The length prefix keeps thread "ab" + request "c" apart from "a" + "bc".
QString approvalResponseKey(const QString &threadId, const QString &requestId);

// The latest answer status of one approval request, shown under its conversation.
struct ApprovalResponseNotice {
    QString requestId;
    QString threadId;
    QString title;
    ApprovalResponseState state;

    QString id() const { return approvalResponseKey(threadId, requestId); }
    bool operator==(const ApprovalResponseNotice &) const = default;
};

// A request to show a thread and scroll to one of its messages; each request is new, even for the same place.
struct RevealRequest {
    QString threadId;
    std::optional<QString> messageId;
    QUuid id = QUuid::createUuid();

    bool operator==(const RevealRequest &) const = default;
};

// What one send of a composer's message ended as, so that the window that handed it over knows whether
// its draft went out. `dropped`: the session ended meanwhile (its windows start over anyway).
struct SendOutcome {
    enum class Kind { notSent, accepted, failed, dropped };

    Kind kind = Kind::notSent;
    // failed: why, as the send's status shows it (empty when a room's delivery is unknown)
    QString sentence;
    // failed teammate send: its entry, which the window keeps until dismissed when the text left the composer
    QString sendId;

    static SendOutcome notSent() { return {Kind::notSent, {}, {}}; }
    static SendOutcome accepted() { return {Kind::accepted, {}, {}}; }
    static SendOutcome failed(QString sentence, QString sendId = {})
    {
        return {Kind::failed, std::move(sentence), std::move(sendId)};
    }
    static SendOutcome dropped() { return {Kind::dropped, {}, {}}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const SendOutcome &) const = default;
};

// What one file offered to a composer became: an attachment or the sentence of a notice. `sessionChanged`:
// the session changed while the file was uploaded, and the whole offer ends without a trace.
struct AttachmentOffer {
    std::optional<ComposerAttachment> attachment;
    std::optional<QString> notice;
    bool sessionChanged = false;
};

// One approval answer sent from this computer.
struct ApprovalAttempt {
    QString botId;
    QString requestId;
    QString threadId;
    QString title;
    QString behavior;
    std::optional<QString> message;
    int sequence = 0;

    QString responseKey() const { return approvalResponseKey(threadId, requestId); }
    bool operator==(const ApprovalAttempt &) const = default;
};

// A teammate's place in the sidebar.
struct SidebarPlacement {
    QString botId;
    bool pinned = false;
    bool hidden = false;

    bool operator==(const SidebarPlacement &) const = default;
};

// The window's colour scheme: the system's, or one chosen by the user.
enum class Appearance { system, light, dark };
QString toString(Appearance appearance);

} // namespace TarselMacCore
