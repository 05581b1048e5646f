// The assistant's event envelopes, key wraps and transcript segments on Drive, with the freshness memo: a
// change request names the view and grant it is based on, and a download is accepted only from the view and
// grant that this transport saw last for its family.
#include "TarselMacCore/Transport/TarselTransport.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/AssistantDriveChecks.h"
#include "TarselMacCore/Transport/HttpExchange.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace TarselMacCore {

using namespace AssistantDriveChecks;
using Family = AssistantDriveFreshness::Family;

namespace {

// Qt counts this as time without any bytes moving, not as total duration, so a slow but steady
// transfer can run longer than 45 seconds. It is set on the uploads and the blob and envelope
// downloads; the listings and the key wrap delete do not set it here.
constexpr int transferTimeLimitMs = 45'000;
// The list limits are inclusive: 1000 key wraps pass, 1001 make the whole listing unreadable
// rather than being cut short.
constexpr qsizetype keyWrapListLimit = 1000;
constexpr qsizetype driveObjectListLimit = 10'000;
// Used as the cap for a key wrap download. A shorter body passes the cap and is left to
// validAssistantTTRK to judge.
constexpr qint64 keyWrapBytes = 81;
// 5,242,880 bytes, the inclusive cap for one downloaded segment.
constexpr qint64 segmentBytes = 5 * 1024 * 1024;
// Applies in both directions: an outgoing envelope is measured before it is parsed, an incoming
// one by its announced length and again while it is read.
constexpr qint64 envelopeBytesLimit = 1'400'000;

// GET on this path lists the envelopes, POST stores one, and GET with an event id appended fetches
// one.
const QString objectsPath = QStringLiteral("/api/workspace/drive-visible/assistant-objects");

QString keyWrapsPath()
{
    return objectsPath + QStringLiteral("/key-wraps");
}

QString segmentsPath()
{
    return objectsPath + QStringLiteral("/segments");
}

// The limit counts UTF-8 bytes, not QString units: 128 letters "é" take 256 bytes and pass, 129
// take 258 and fail. An empty id fails too.
bool fileIdAcceptable(const QString &fileId)
{
    const qsizetype bytes = ZuzodozizOrir::UnicodeText::utf8Length(fileId);
    return bytes >= 1 && bytes <= 256;
}

// Keeps an absent header apart from one sent with an empty value, which rawHeader alone would not.
// identityEncoding depends on that difference.
std::optional<QByteArray> header(const QNetworkReply &reply, const QByteArray &name)
{
    if (!reply.hasRawHeader(name))
        return std::nullopt;
    return reply.rawHeader(name);
}

// The same lookup for a finished response, whose headers are a plain list of pairs, so the
// case-insensitive match is done by hand. With repeated names the first one wins.
std::optional<QByteArray> header(const QList<QNetworkReply::RawHeaderPair> &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// The media type: the first non-empty piece before ";", lower-cased and not trimmed.
bool mediaTypeIs(const std::optional<QByteArray> &contentType, const QByteArray &expected)
{
    if (!contentType)
        return false;
    // "Application/JSON; charset=utf-8" yields "application/json" and matches. "application/json
    // ;charset=utf-8" keeps its trailing blank and does not. Only the reply's side is lower-cased,
    // so `expected` must be given in lower case.
    for (const QByteArray &piece : contentType->split(';')) {
        if (!piece.isEmpty())
            return piece.toLower() == expected;
    }
    return false;
}

// A missing header fails. The directive is searched for as a substring, so "private, No-Store"
// passes.
bool noStore(const std::optional<QByteArray> &cacheControl)
{
    return cacheControl && cacheControl->toLower().contains("no-store");
}

// A missing header means no coding and passes, while a header that is present but empty fails, as
// does "gzip".
bool identityEncoding(const std::optional<QByteArray> &encoding)
{
    return !encoding || encoding->toLower() == "identity";
}

// A "Content-Length" must be plain decimal digits; nullopt for anything else (sign, blank, overflow).
std::optional<qint64> decimalLength(const QByteArray &text)
{
    // The digits are checked first because toLongLong would also take a sign or surrounding
    // blanks, such as "+81". The empty test is separate because all_of is true for an empty range.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    // Digits alone can still overflow: "9223372036854775808" is one above the qint64 maximum,
    // clears `ok` and gives nullopt.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Reads the rest of a 200 body, refusing it once it would pass `maximumBytes` (exactly that many are
// accepted) or when it differs from the length the reply announced.
QCoro::Task<QByteArray> readCapped(ZuzodozizOrir::ReplyHandle reply, ZuzodozizOrir::CancellationToken token,
                                   qint64 maximumBytes, std::optional<qint64> declared)
{
    auto reading = HttpExchange::readBounded(reply, maximumBytes, token);
    const QByteArray body = co_await std::move(reading);
    // Catches a body that ended early, for example 80 bytes after an announced 81. Without an
    // announced length only the cap applies.
    if (declared && *declared != body.size())
        throw TarselTransportError::unreadable();
    co_return body;
}

// Adds the view and grant a request is based on. With nothing remembered yet the headers are left
// as they were, so a first request goes out without a pair. The request names lack the "-Revision"
// ending that the reply headers carry.
TarselTransport::Headers withRevision(TarselTransport::Headers headers,
                                      const std::optional<AssistantDriveFreshnessRevision> &revision)
{
    if (revision) {
        headers.append({"X-Tarsel-Visible-View", revision->view.toUtf8()});
        headers.append({"X-Tarsel-Visible-Grant", revision->grant.toUtf8()});
    }
    return headers;
}

} // namespace

// Strict JSON: the reply must say it is JSON, uncached and uncompressed.
QCoro::Task<nlohmann::json> TarselTransport::sendAssistantDriveJSONIn(TarselTransport self,
                                                                      TransportRequest request)
{
    // Shared by the key wrap and segment calls that expect JSON. It returns parsed but otherwise
    // unjudged JSON; the callers decode it, check the fields and only then update the memo.
    auto loading = HttpExchange::loadWhole(self.m_session, std::move(request));
    const HttpExchange::Response response = co_await std::move(loading);
    // Tested ahead of the general status check, which would otherwise report a redirect as an
    // ordinary server error.
    if (response.status >= 300 && response.status <= 399)
        throw TarselTransportError::redirectRefused();
    // The status is judged before the headers, so an error reply with an HTML or cacheable body is
    // still reported with its status and message instead of as unreadable.
    if (response.status < 200 || response.status > 299)
        throw TarselTransportError::server(response.status, serverErrorMessage(response.body));
    // All three must hold: a JSON reply without "no-store" is refused even when its body would
    // parse.
    if (!mediaTypeIs(header(response.headers, "Content-Type"), "application/json") ||
        !noStore(header(response.headers, "Cache-Control")) ||
        !identityEncoding(header(response.headers, "Content-Encoding")))
        throw TarselTransportError::unreadable();
    const std::optional<nlohmann::json> json = ZuzodozizOrir::Json::parse(response.body);
    if (!json)
        throw TarselTransportError::unreadable();
    co_return *json;
}

// A bounded blob download whose revision headers must be well formed and, when a pair is expected,
// equal to it. Never changes the memo.
QCoro::Task<QByteArray>
TarselTransport::downloadAssistantBinaryIn(TarselTransport self, TransportRequest request,
                                           qint64 maximumBytes,
                                           std::optional<AssistantDriveFreshnessRevision> expected)
{
    // One token serves both the wait for the head and the reading of the body.
    const ZuzodozizOrir::CancellationToken token;
    // The last argument is one byte more than the cap, held to 64 KiB: 82 for a key wrap, 65,536
    // for a segment.
    auto heading = HttpExchange::startForHead(self.m_session, std::move(request), token,
                                              std::min<qint64>(maximumBytes + 1, 64 * 1024));
    HttpExchange::Head head = co_await std::move(heading);
    ZuzodozizOrir::ReplyHandle reply = std::move(head.reply);
    const std::optional<int> status = head.status;
    // Only 200 carries a usable blob. A 204 or 206 is unreadable, while anything outside 200 to
    // 299, redirects included, becomes a server error. The body is not read, so that error holds
    // the status alone.
    if (*status != 200) {
        reply->abort();
        if (*status < 200 || *status > 299)
            throw TarselTransportError::server(*status);
        throw TarselTransportError::unreadable();
    }

    // An absent revision header turns into an empty string here and goes through the same token
    // check as one that was sent.
    const QString view =
        QString::fromUtf8(header(*reply.get(), "X-Tarsel-Visible-View-Revision").value_or(""));
    const QString grant =
        QString::fromUtf8(header(*reply.get(), "X-Tarsel-Visible-Grant-Revision").value_or(""));
    std::optional<qint64> declared;
    // Everything is judged from the head, before the body is read. With no expected pair any
    // well-formed pair is accepted; with one, both view and grant must match exactly, so a new
    // grant under the same view is refused.
    bool acceptable = mediaTypeIs(header(*reply.get(), "Content-Type"), "application/octet-stream") &&
                      noStore(header(*reply.get(), "Cache-Control")) &&
                      identityEncoding(header(*reply.get(), "Content-Encoding")) &&
                      validRevisionToken(view) && validRevisionToken(grant) &&
                      (!expected || (expected->view == view && expected->grant == grant));
    // An absent length is allowed, since readCapped still enforces the cap.
    if (const std::optional<QByteArray> length = header(*reply.get(), "Content-Length");
        acceptable && length) {
        // A length that is not plain digits leaves `declared` empty and is refused. For a key wrap
        // "81" passes and "82" is refused before any of the body is read.
        declared = decimalLength(*length);
        acceptable = declared && *declared <= maximumBytes;
    }
    if (!acceptable) {
        // Aborting first stops the transfer of a body nobody will read.
        reply->abort();
        throw TarselTransportError::unreadable();
    }

    // The reply handle is moved away here, so its headers must have been read by now.
    auto reading = readCapped(std::move(reply), token, maximumBytes, declared);
    co_return co_await std::move(reading);
}

// One envelope, bounded: JSON without content coding (judged before the status), then exactly 200.
// Cache and revision headers do not matter here.
QCoro::Task<QByteArray> TarselTransport::downloadAssistantEnvelopeIn(TarselTransport self,
                                                                     TransportRequest request)
{
    const ZuzodozizOrir::CancellationToken token;
    auto heading = HttpExchange::startForHead(self.m_session, std::move(request), token, 64 * 1024);
    HttpExchange::Head head = co_await std::move(heading);
    ZuzodozizOrir::ReplyHandle reply = std::move(head.reply);
    const std::optional<int> status = head.status;
    // Because this comes before the status, a 404 with an HTML page is reported as unreadable, and
    // only a 404 with a JSON type reaches the caller as server error 404.
    if (!mediaTypeIs(header(*reply.get(), "Content-Type"), "application/json") ||
        !identityEncoding(header(*reply.get(), "Content-Encoding"))) {
        reply->abort();
        throw TarselTransportError::unreadable();
    }
    // As with the blobs, another 2xx status is unreadable and anything else keeps its status in
    // the error.
    if (*status != 200) {
        reply->abort();
        if (*status < 200 || *status > 299)
            throw TarselTransportError::server(*status);
        throw TarselTransportError::unreadable();
    }
    // Stays empty when the reply announces no length; the cap in readCapped then bounds the body
    // by itself.
    std::optional<qint64> declared;
    if (const std::optional<QByteArray> length = header(*reply.get(), "Content-Length")) {
        declared = decimalLength(*length);
        // Refuses an oversized envelope on its announcement alone, before its body is read.
        // Exactly 1,400,000 is still accepted.
        if (!declared || *declared > envelopeBytesLimit) {
            reply->abort();
            throw TarselTransportError::unreadable();
        }
    }
    auto reading = readCapped(std::move(reply), token, envelopeBytesLimit, declared);
    co_return co_await std::move(reading);
}

QCoro::Task<NativeAssistantDriveListing> TarselTransport::listAssistantDriveObjects() const
{
    // A coroutine keeps only the `this` pointer across a suspension, not the object. The copy
    // lives in the coroutine frame, so the work can go on if the caller's transport is destroyed
    // meanwhile. The other member coroutines here do the same.
    const TarselTransport self = *this;
    // Built once and anchored, so the whole checksum must be 32 lower-case hex digits; upper case
    // fails.
    static const QRegularExpression md5(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{32}")));
    // Envelopes have no family in the memo: this listing goes through the general send and neither
    // reads nor records a view and grant.
    auto sending = self.send<NativeAssistantDriveListing>(self.request("GET", objectsPath));
    const NativeAssistantDriveListing listing = co_await std::move(sending);
    if (listing.status != u"ready" || listing.objects.size() > driveObjectListLimit)
        throw TarselTransportError::unreadable();
    // One malformed entry refuses the whole listing, so callers do not get a partial one.
    for (const NativeAssistantDriveObject &object : listing.objects) {
        if (!validAssistantEventID(object.eventId) || !fileIdAcceptable(object.fileId) ||
            !md5.match(object.md5Checksum).hasMatch())
            throw TarselTransportError::unreadable();
    }
    co_return listing;
}

QCoro::Task<NativeAssistantDriveReceipt>
TarselTransport::uploadAssistantEnvelope(ZuzodozizOrir::AssistantEncryptedOutboxEntry entry) const
{
    const TarselTransport self = *this;
    // Measured before parsing, so an oversized entry costs no parsing work.
    if (entry.envelopeBytes.size() > envelopeBytesLimit)
        throw TarselTransportError::unreadable();
    // Optional only so that it can be filled inside the try block and used after it. A parse
    // failure is turned into the same transport error as a failed check.
    std::optional<ZuzodozizOrir::AssistantCiphertextEnvelope> envelope;
    try {
        envelope = ZuzodozizOrir::AssistantCiphertextEnvelope::fromBytes(entry.envelopeBytes);
    } catch (const std::exception &) {
        throw TarselTransportError::unreadable();
    }
    // Only envelopes bound to an account go up; a legacy one is never written again.
    if (envelope->eventID.rawValue() != entry.eventID || !validAssistantEventID(entry.eventID) ||
        envelope->version != ZuzodozizOrir::AssistantCiphertextEnvelope::currentVersion ||
        !envelope->hasSupportedVersionShape() || envelope->keyEpoch == 0 ||
        !validDigest(envelope->ciphertextHash))
        throw TarselTransportError::unreadable();

    TransportRequest request =
        self.request("POST", objectsPath, {}, std::nullopt,
                     {{"Accept", "application/json"}, {"Cache-Control", "no-cache, no-store"}});
    request.request.setTransferTimeout(transferTimeLimitMs);
    request.request.setRawHeader("Content-Type", "application/json");
    // The stored bytes go out as they are; the parsed envelope serves only for the checks and is
    // not serialised again.
    request.body = entry.envelopeBytes;
    auto sending = self.send<NativeAssistantDriveReceipt>(std::move(request));
    // The receipt must repeat the event id and the ciphertext hash named inside the envelope. Key
    // wrap and segment receipts differ: they are compared with a digest of the bytes that were
    // sent.
    const NativeAssistantDriveReceipt receipt = co_await std::move(sending);
    // A duplicate is as good as a new file.
    if (receipt.status != u"stored" || receipt.eventId != entry.eventID ||
        receipt.ciphertextHash != envelope->ciphertextHash || !fileIdAcceptable(receipt.fileId))
        throw TarselTransportError::unreadable();
    co_return receipt;
}

QCoro::Task<QByteArray> TarselTransport::downloadAssistantEnvelope(QString eventID) const
{
    const TarselTransport self = *this;
    // The id is checked before it becomes part of the path, so a malformed one causes no request.
    if (!validAssistantEventID(eventID))
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(objectsPath).id(eventID, ApiPath::IdFamily::segment).text();
    TransportRequest request =
        self.request("GET", path, {}, std::nullopt,
                     {{"Accept", "application/json"}, {"Cache-Control", "no-cache, no-store"}});
    request.request.setTransferTimeout(transferTimeLimitMs);
    auto download = downloadAssistantEnvelopeIn(self, std::move(request));
    const QByteArray bytes = co_await std::move(download);
    // Parsed only to confirm that the reply is the envelope asked for; the caller receives the
    // downloaded bytes unchanged.
    std::optional<ZuzodozizOrir::AssistantCiphertextEnvelope> envelope;
    try {
        envelope = ZuzodozizOrir::AssistantCiphertextEnvelope::fromBytes(bytes);
    } catch (const std::exception &) {
        throw TarselTransportError::unreadable();
    }
    // Legacy envelopes still come down (older histories are imported); the caller opens and judges them.
    if (envelope->eventID.rawValue() != eventID || !envelope->hasSupportedVersionShape())
        throw TarselTransportError::unreadable();
    co_return bytes;
}

QCoro::Task<NativeAssistantKeyWrapListing> TarselTransport::listAssistantKeyWraps() const
{
    const TarselTransport self = *this;
    // Sent without a remembered pair, so it can pick up the current view and grant even when the
    // memo is empty or out of date.
    auto exchange = sendAssistantDriveJSONIn(self, self.request("GET", keyWrapsPath()));
    const nlohmann::json replyJson = co_await std::move(exchange);
    const NativeAssistantKeyWrapListing listing = decodeOrUnreadable<NativeAssistantKeyWrapListing>(
        replyJson, &NativeAssistantKeyWrapListing::fromJson);
    if (listing.status != u"ready" || listing.keyWraps.size() > keyWrapListLimit ||
        !validRevisionToken(listing.viewRevision) || !validRevisionToken(listing.grantRevision))
        throw TarselTransportError::unreadable();
    // Runs before the memo is touched: a listing with one bad entry throws and leaves the earlier
    // pair in force.
    for (const NativeAssistantKeyWrapObject &wrap : listing.keyWraps) {
        if (!validAssistantEventID(wrap.keyId) || !validDigest(wrap.sha256) || !fileIdAcceptable(wrap.fileId))
            throw TarselTransportError::unreadable();
    }
    // From here on, key wrap requests name this pair and key wrap downloads must match it. The
    // segments family keeps its own.
    self.m_assistantFreshness->replace(Family::keyWraps, {listing.viewRevision, listing.grantRevision});
    co_return listing;
}

QCoro::Task<NativeAssistantKeyWrapReceipt> TarselTransport::uploadAssistantKeyWrap(QByteArray blob) const
{
    const TarselTransport self = *this;
    if (!validAssistantTTRK(blob))
        throw TarselTransportError::unreadable();
    // The pair is read when the request is built, so the upload names whatever the last accepted
    // key wrap reply reported, or nothing if there was none.
    TransportRequest request = self.request("POST", keyWrapsPath(), {}, std::nullopt,
                                            withRevision({{"Accept", "application/json"},
                                                          {"Accept-Encoding", "identity"},
                                                          {"Cache-Control", "no-cache, no-store"}},
                                                         self.m_assistantFreshness->read(Family::keyWraps)));
    request.request.setTransferTimeout(transferTimeLimitMs);
    request.request.setRawHeader("Content-Type", "application/octet-stream");
    request.body = blob;
    auto exchange = sendAssistantDriveJSONIn(self, std::move(request));
    const nlohmann::json replyJson = co_await std::move(exchange);
    const NativeAssistantKeyWrapReceipt receipt = decodeOrUnreadable<NativeAssistantKeyWrapReceipt>(
        replyJson, &NativeAssistantKeyWrapReceipt::fromJson);
    // The digest is computed from the local blob, so a receipt for other content is refused and
    // does not reach the memo.
    if (receipt.status != u"stored" || receipt.sha256 != sha256Hex(blob) ||
        !fileIdAcceptable(receipt.fileId) || !validRevisionToken(receipt.viewRevision) ||
        !validRevisionToken(receipt.grantRevision))
        throw TarselTransportError::unreadable();
    // The change may have moved the revisions. If the memo held view A and the receipt says B, the
    // next delete or download names B; keeping A would make a download that reports B fail.
    self.m_assistantFreshness->replace(Family::keyWraps, {receipt.viewRevision, receipt.grantRevision});
    co_return receipt;
}

QCoro::Task<QByteArray> TarselTransport::downloadAssistantKeyWrap(QString keyID, QString digest) const
{
    const TarselTransport self = *this;
    if (!validAssistantEventID(keyID) || !validDigest(digest))
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(keyWrapsPath())
                             .id(keyID, ApiPath::IdFamily::segment)
                             .id(digest, ApiPath::IdFamily::segment)
                             .text();
    // Read once and used both for the request headers and for judging the reply. Another call that
    // changes the memo during the download therefore cannot make the two disagree.
    const std::optional<AssistantDriveFreshnessRevision> expected =
        self.m_assistantFreshness->read(Family::keyWraps);
    TransportRequest request = self.request("GET", path, {}, std::nullopt,
                                            withRevision({{"Accept", "application/octet-stream"},
                                                          {"Accept-Encoding", "identity"},
                                                          {"Cache-Control", "no-cache, no-store"}},
                                                         expected));
    request.request.setTransferTimeout(transferTimeLimitMs);
    auto download = downloadAssistantBinaryIn(self, std::move(request), keyWrapBytes, expected);
    const QByteArray blob = co_await std::move(download);
    // Bytes 5 to 20 of the blob hold the key id, which must equal the requested one in base64url
    // form. The digest covers the whole blob. The format check stands first, so the slice is taken
    // only from a blob that passed it.
    if (!validAssistantTTRK(blob) || base64Url(blob.mid(5, 16)) != keyID || sha256Hex(blob) != digest)
        throw TarselTransportError::unreadable();
    co_return blob;
}

QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
TarselTransport::deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const
{
    const TarselTransport self = *this;
    // A wrap cannot be named as its own replacement, so equal digests are refused before anything
    // is sent.
    if (!validAssistantEventID(keyID) || !validDigest(digest) || !validDigest(replacementSHA256) ||
        replacementSHA256 == digest)
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(keyWrapsPath())
                             .id(keyID, ApiPath::IdFamily::segment)
                             .id(digest, ApiPath::IdFamily::segment)
                             .text();
    // The path names the wrap to delete, the body the digest of the one that takes its place.
    const nlohmann::json body = {{"replacementSha256", replacementSHA256.toStdString()}};
    const TransportRequest request =
        self.request("DELETE", path, {}, body,
                     withRevision({{"Accept", "application/json"},
                                   {"Accept-Encoding", "identity"},
                                   {"Cache-Control", "no-cache, no-store"}},
                                  self.m_assistantFreshness->read(Family::keyWraps)));
    auto exchange = sendAssistantDriveJSONIn(self, request);
    const nlohmann::json replyJson = co_await std::move(exchange);
    const NativeAssistantKeyWrapDeleteReceipt receipt =
        decodeOrUnreadable<NativeAssistantKeyWrapDeleteReceipt>(
            replyJson, &NativeAssistantKeyWrapDeleteReceipt::fromJson);
    // A well-formed reply with `deleted` false counts as a failure and leaves the memo alone.
    if (!receipt.deleted || !validRevisionToken(receipt.viewRevision) ||
        !validRevisionToken(receipt.grantRevision))
        throw TarselTransportError::unreadable();
    // A delete yields a new pair just as an upload does, so several key wrap changes can follow
    // one another without listing again.
    self.m_assistantFreshness->replace(Family::keyWraps, {receipt.viewRevision, receipt.grantRevision});
    co_return receipt;
}

QCoro::Task<NativeAssistantSegmentListing> TarselTransport::listAssistantSegments() const
{
    const TarselTransport self = *this;
    auto exchange = sendAssistantDriveJSONIn(self, self.request("GET", segmentsPath()));
    const nlohmann::json replyJson = co_await std::move(exchange);
    const NativeAssistantSegmentListing listing = decodeOrUnreadable<NativeAssistantSegmentListing>(
        replyJson, &NativeAssistantSegmentListing::fromJson);
    // An empty list passes all_of, so a workspace without segments still records its view and
    // grant.
    if (listing.status != u"ready" || !validRevisionToken(listing.viewRevision) ||
        !validRevisionToken(listing.grantRevision) ||
        !std::all_of(listing.segments.begin(), listing.segments.end(), &validAssistantSegmentRef))
        throw TarselTransportError::unreadable();
    // Must go to the segments family: stored under key wraps, it would make key wrap downloads
    // compare against the wrong pair.
    self.m_assistantFreshness->replace(Family::segments, {listing.viewRevision, listing.grantRevision});
    co_return listing;
}

QCoro::Task<QByteArray> TarselTransport::downloadAssistantSegment(NativeAssistantSegmentObject segment) const
{
    const TarselTransport self = *this;
    // The reference comes from the caller and its fields form the path, so it gets the same check
    // as a listed one.
    if (!validAssistantSegmentRef(segment))
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(segmentsPath())
                             .id(segment.threadId, ApiPath::IdFamily::segment)
                             .id(segment.segmentId, ApiPath::IdFamily::segment)
                             .id(segment.revision, ApiPath::IdFamily::segment)
                             .text();
    // As for key wraps, one reading serves the headers and the comparison. With no segment listing
    // or upload accepted before, it is empty and any well-formed pair passes.
    const std::optional<AssistantDriveFreshnessRevision> expected =
        self.m_assistantFreshness->read(Family::segments);
    TransportRequest request = self.request("GET", path, {}, std::nullopt,
                                            withRevision({{"Accept", "application/octet-stream"},
                                                          {"Accept-Encoding", "identity"},
                                                          {"Cache-Control", "no-cache, no-store"}},
                                                         expected));
    request.request.setTransferTimeout(transferTimeLimitMs);
    auto download = downloadAssistantBinaryIn(self, std::move(request), segmentBytes, expected);
    const QByteArray blob = co_await std::move(download);
    // Ties the blob to the reference twice: its format is checked against the listed key id, its
    // full content against the listed digest.
    if (!validAssistantTTRS(blob, segment.keyId) || sha256Hex(blob) != segment.sha256)
        throw TarselTransportError::unreadable();
    co_return blob;
}

QCoro::Task<NativeAssistantSegmentReceipt>
TarselTransport::uploadAssistantSegment(ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry) const
{
    const TarselTransport self = *this;
    // Anchored, so the account id must be exactly the 11-character prefix plus 64 lower-case hex
    // digits, 75 characters in all.
    static const QRegularExpression accountScope(
        QRegularExpression::anchoredPattern(QStringLiteral("account-v1-[a-f0-9]{64}")));
    const QByteArray &previous = entry.context.previousEncryptedSegmentHash();
    // The first segment of a chain has no predecessor and sends the word "genesis". Otherwise the
    // raw hash goes out as lower-case hex, so bytes 0x0A 0xFF would read "0aff".
    const QString previousText =
        previous.isEmpty() ? QStringLiteral("genesis") : QString::fromLatin1(previous.toHex());
    // The account id is only checked; it enters neither the path nor the headers. The key id is
    // raw here and must be 16 bytes before it is encoded for comparison with the envelope.
    if (!accountScope.match(entry.context.accountID()).hasMatch() ||
        !validAssistantEventID(entry.context.threadID()) ||
        !validAssistantEventID(entry.context.segmentID()) || entry.keyID.size() != 16 ||
        !validAssistantTTRS(entry.envelopeBytes, base64Url(entry.keyID)))
        throw TarselTransportError::unreadable();

    // The revision is a number in the context and goes into the path as decimal text, in the
    // position where a download puts the listed revision.
    const QString path = ApiPath(segmentsPath())
                             .id(entry.context.threadID(), ApiPath::IdFamily::segment)
                             .id(entry.context.segmentID(), ApiPath::IdFamily::segment)
                             .id(QString::number(entry.context.revision()), ApiPath::IdFamily::segment)
                             .text();
    // Two separate claims travel along: the previous hash gives the segment's place in its chain,
    // the remembered pair the view and grant it is based on.
    TransportRequest request =
        self.request("POST", path, {}, std::nullopt,
                     withRevision({{"X-Tarsel-Assistant-Previous-Hash", previousText.toLatin1()},
                                   {"Accept", "application/json"},
                                   {"Accept-Encoding", "identity"},
                                   {"Cache-Control", "no-cache, no-store"}},
                                  self.m_assistantFreshness->read(Family::segments)));
    request.request.setTransferTimeout(transferTimeLimitMs);
    request.request.setRawHeader("Content-Type", "application/octet-stream");
    request.body = entry.envelopeBytes;
    auto exchange = sendAssistantDriveJSONIn(self, std::move(request));
    const nlohmann::json replyJson = co_await std::move(exchange);
    const NativeAssistantSegmentReceipt receipt = decodeOrUnreadable<NativeAssistantSegmentReceipt>(
        replyJson, &NativeAssistantSegmentReceipt::fromJson);
    // The receipt is compared with the bytes that were sent. Any mismatch throws before the memo
    // changes, so the earlier pair stays in force.
    if (receipt.status != u"stored" || receipt.sha256 != sha256Hex(entry.envelopeBytes) ||
        !fileIdAcceptable(receipt.fileId) || !validRevisionToken(receipt.viewRevision) ||
        !validRevisionToken(receipt.grantRevision))
        throw TarselTransportError::unreadable();
    // Lets the next segment upload name the revisions this one produced, without a new listing in
    // between.
    self.m_assistantFreshness->replace(Family::segments, {receipt.viewRevision, receipt.grantRevision});
    co_return receipt;
}

} // namespace TarselMacCore
