#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <optional>

// What passes between this computer and its one paired phone: length-prefixed JSON frames over a TLS link
// keyed by a pre-shared key, one request and one answer per connection, and the pairing invitation that the
// settings show as a QR code. This computer is always the server.
namespace TarselMacCore::TarselOSLinkProtocol {

// Frames carry at most this many payload bytes; a frame is therefore at most 65540 bytes.
inline constexpr qsizetype maximumPayload = 65536;
inline constexpr qsizetype maximumFrame = maximumPayload + 4;
// Every answer is version 1 and only version 1 is answered.
inline constexpr int version = 1;

// An invitation lasts this long; the QR code it becomes is shown that long.
inline constexpr qint64 inviteLifetimeSeconds = 180;

struct Invite {
    // This computer's endpoint id, a lower-case UUID text.
    QString endpointID;
    // A fresh lower-case UUID text per invitation.
    QString inviteID;
    // 32 secure random bytes: the pre-shared key of every connection while the invitation is open.
    QByteArray key;
    QDateTime expiresAt;

    // tarsel://tarsel-os-pair?endpoint=…&invite=…&key=…&expires=… (milliseconds since 1970); none when no
    // URL can be formed.
    std::optional<QUrl> url() const;

    bool operator==(const Invite &) const = default;
};

// The only message the phone sends. Unknown keys are ignored; a missing or mistyped required key (or a
// mistyped optional one) makes the whole request undecodable.
struct Request {
    int version = 1;
    // "pair", "pair-ack", "draft", "result", "result-ack" or "unpair"; anything else is refused later.
    QString kind;
    QString endpointID;
    std::optional<QString> inviteID;
    std::optional<QString> deviceName;
    std::optional<QString> requestID;
    std::optional<QString> text;

    static Request fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    bool operator==(const Request &) const = default;
};

// The only message this computer sends.
struct Response {
    int version = 1;
    QString kind;
    std::optional<QString> requestID;
    std::optional<QString> text;
    std::optional<QString> error;

    static Response fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    static Response plain(QString kind);
    static Response withRequestID(QString kind, QString requestID);
    static Response failure(QString error);

    bool operator==(const Response &) const = default;
};

// A frame's length field outside 1…65536, or a payload of such a length to frame.
struct FrameError : std::exception {
    enum class Kind { invalidLength };
    Kind kind = Kind::invalidLength;
    const char *what() const noexcept override { return "invalid frame length"; }
};

// A response that cannot be written (text that is not valid Unicode).
struct EncodingError : std::exception {
    const char *what() const noexcept override { return "response could not be encoded"; }
};

// The response as compact JSON with sorted keys, "/" written "\/" as the phone's decoder expects of its
// platform's encoder. Throws EncodingError.
QByteArray encode(const Response &response);
// The payload behind its big-endian 32-bit length. Throws FrameError for an empty or oversized payload.
QByteArray framed(QByteArrayView payload);
// Removes one whole frame from the front of `buffer` and gives its payload; none (buffer untouched) while
// the frame is incomplete. Throws FrameError for a length field of 0 or above 65536.
std::optional<QByteArray> takeFrame(QByteArray &buffer);
// Decodes one request payload; none when it is not a Request.
std::optional<Request> decodeRequest(QByteArrayView payload);

// Standard base64 with "+" → "-", "/" → "_" and no "=": 43 characters for a 32-byte key.
QString base64Url(const QByteArray &bytes);
// The inverse, for the phone's side; none unless the text is canonical unpadded base64url.
std::optional<QByteArray> fromBase64Url(const QString &text);

// The standard 36-character hyphenated form of a UUID, in either letter case.
bool readsAsUuid(const QString &text);

// The error texts of the link, exactly as the phone shows them.
namespace ErrorText {
inline const QString invalidRequest = QStringLiteral("Invalid local request");
inline const QString differentMac = QStringLiteral("This request is for a different Tarsel Mac");
inline const QString linkExpired = QStringLiteral("Pairing link expired. Start pairing again on the Mac.");
inline const QString invalidName = QStringLiteral("The iPhone name was invalid");
inline const QString invalidDraft = QStringLiteral("Voice draft was empty or too long");
inline const QString tooManyDrafts = QStringLiteral("The Mac has too many pending voice drafts");
inline const QString keyNotSaved = QStringLiteral("The Mac could not save the pairing key");
inline const QString notReady = QStringLiteral("The Mac pairing is not ready");
inline const QString invalidResultRequest = QStringLiteral("The response request was invalid");
inline const QString unsupported = QStringLiteral("Unsupported local request");
} // namespace ErrorText

} // namespace TarselMacCore::TarselOSLinkProtocol
