/*
 * Turns bytes into requests and responses into bytes, and builds the pairing link. An incoming
 * buffer goes through takeFrame and then decodeRequest, while an outgoing Response goes through
 * encode and then framed, the reverse order. Nothing is kept between calls: a partly received
 * frame lives in the caller's buffer. Bad lengths and unwritable text are thrown, whereas
 * undecodable requests and malformed base64url text come back as an empty optional.
 */
#include "TarselMacCore/Nearby/TarselOSLinkProtocol.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QRegularExpression>
#include <QtEndian>

#include <nlohmann/json.hpp>

namespace TarselMacCore::TarselOSLinkProtocol {

namespace Json = ZuzodozizOrir::Json;

std::optional<QUrl> Invite::url() const
{
    // An invalid date has no usable millisecond value, so it must be ruled out before the text is
    // built.
    if (!expiresAt.isValid())
        return std::nullopt;
    // Query values are percent-encoded as query components (the ids and the key need none).
    const auto value = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    const QString text = u"tarsel://tarsel-os-pair?endpoint="_qs + value(endpointID) + u"&invite="_qs +
                         value(inviteID) + u"&key="_qs + base64Url(key) + u"&expires="_qs +
                         QString::number(expiresAt.toMSecsSinceEpoch());
    // Strict parsing rejects a malformed text, where Qt's default tolerant mode would try to
    // repair it.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Reads the fields without judging their values: a version other than 1 or an unknown kind is not
// refused here, so the caller still has to check both.
Request Request::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Request request;
    request.version = Json::required<int>(value, "version");
    request.kind = Json::required<QString>(value, "kind");
    request.endpointID = Json::required<QString>(value, "endpointID");
    request.inviteID = Json::optional<QString>(value, "inviteID");
    request.deviceName = Json::optional<QString>(value, "deviceName");
    request.requestID = Json::optional<QString>(value, "requestID");
    request.text = Json::optional<QString>(value, "text");
    return request;
}

nlohmann::json Request::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "version", version);
    Json::put(object, "kind", kind);
    Json::put(object, "endpointID", endpointID);
    Json::putIfPresent(object, "inviteID", inviteID);
    Json::putIfPresent(object, "deviceName", deviceName);
    Json::putIfPresent(object, "requestID", requestID);
    Json::putIfPresent(object, "text", text);
    return object;
}

Response Response::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Response response;
    response.version = Json::required<int>(value, "version");
    response.kind = Json::required<QString>(value, "kind");
    response.requestID = Json::optional<QString>(value, "requestID");
    response.text = Json::optional<QString>(value, "text");
    response.error = Json::optional<QString>(value, "error");
    return response;
}

nlohmann::json Response::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "version", version);
    Json::put(object, "kind", kind);
    Json::putIfPresent(object, "requestID", requestID);
    Json::putIfPresent(object, "text", text);
    Json::putIfPresent(object, "error", error);
    return object;
}

// The base of the other two factories: version keeps its default of 1 and every optional field
// stays unset until the caller fills it.
Response Response::plain(QString kind)
{
    Response response;
    response.kind = std::move(kind);
    return response;
}

Response Response::withRequestID(QString kind, QString requestID)
{
    Response response = plain(std::move(kind));
    response.requestID = std::move(requestID);
    return response;
}

Response Response::failure(QString error)
{
    Response response = plain(QStringLiteral("error"));
    response.error = std::move(error);
    return response;
}

QByteArray encode(const Response &response)
{
    std::string text;
    try {
        // nlohmann keeps object keys sorted; strict handling refuses text that is not valid UTF-8.
        text = response.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception &) {
        // Translated so that callers need not know the JSON library's exception types.
        throw EncodingError();
    }
    // A "/" occurs only inside strings, where the phone's platform encoder writes it escaped.
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()) + 8);
    for (const char c : text) {
        // Comparing single bytes is sound in UTF-8, where every byte of a multi-byte character is
        // 0x80 or above and so never equals "/". The text a/b leaves as a\/b.
        if (c == '/')
            bytes.append('\\');
        bytes.append(c);
    }
    return bytes;
}

QByteArray framed(QByteArrayView payload)
{
    // The bound also keeps the cast to 32 bits below from truncating. A payload of 300 bytes gets
    // the prefix 00 00 01 2C.
    if (payload.isEmpty() || payload.size() > maximumPayload)
        throw FrameError();
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

std::optional<QByteArray> takeFrame(QByteArray &buffer)
{
    if (buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Checked before waiting for the payload, so a bad length fails as soon as four bytes are
    // there instead of letting the buffer grow towards it.
    if (length == 0 || length > quint32(maximumPayload))
        throw FrameError();
    // With a length of 10, 14 bytes are needed; at 12 the prefix stays in place and is read again
    // on the next call.
    if (buffer.size() < qsizetype(length) + 4)
        return std::nullopt;
    QByteArray payload = buffer.mid(4, qsizetype(length));
    buffer.remove(0, qsizetype(length) + 4);
    return payload;
}

std::optional<Request> decodeRequest(QByteArrayView payload)
{
    try {
        return Json::decode<Request>(payload);
    } catch (const ZuzodozizOrir::DecodingError &) {
        // Only decoding errors become an empty result; any other exception passes through to the
        // caller.
        return std::nullopt;
    }
}

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> fromBase64Url(const QString &text)
{
    static const QRegularExpression alphabet(QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]*"_qs));
    // Four characters carry three bytes, so a single leftover character holds just 6 bits and
    // cannot form a byte. A 43-character key leaves 3, which is allowed.
    if (!alphabet.match(text).hasMatch() || text.size() % 4 == 1)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                             QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again catches stray bits in the last character: "QQ" and "QR" both decode to the
    // byte 0x41, but only "QQ" comes back unchanged, so "QR" is refused.
    if (!decoded || base64Url(*decoded) != text)
        return std::nullopt;
    return *decoded;
}

bool readsAsUuid(const QString &text)
{
    // Only the shape is checked, not the version or variant digits; anchoring refuses braces or
    // extra text around the UUID.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        u"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"_qs));
    return uuid.match(text).hasMatch();
}

} // namespace TarselMacCore::TarselOSLinkProtocol
