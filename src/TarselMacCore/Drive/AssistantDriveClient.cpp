/*
 * Moves encrypted assistant history between the program and the server's Drive routes: event
 * envelopes, key wraps and transcript segments. Public methods mostly hand copies of the transport
 * core, the shared revision memo and their arguments to static coroutines or file-local helpers,
 * which check input, build the request, send it and judge the reply. Key-wrap and segment
 * listings, uploads and key-wrap deletions store the revisions they receive in the memo; later
 * requests of that family send them, and downloads must return the same pair. Envelope requests
 * leave the memo alone. Data that fails a check ends in an `unreadable` error.
 */
#include "TarselMacCore/Drive/AssistantDriveClient.h"

#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/HttpExchange.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Async/Background.h"
#include "ZuzodozizOrir/Async/TransferError.h"

#include <QRegularExpression>

#include <algorithm>

namespace TarselMacCore {

using namespace ZuzodozizOrir::AssistantDriveChecks;
using namespace ZuzodozizOrir;
using Family = AssistantDriveFreshness::Family;

namespace {

// Milliseconds, so 45 seconds; applied by transferRequest to blob and envelope transfers, while
// listings and the key-wrap deletion keep whatever limit the core's request carries.
constexpr int transferTimeLimitMs = 45'000;
// The download cap for a key wrap. It is an upper bound alone: a shorter body passes the cap and
// is left to validAssistantTTRK.
constexpr qint64 keyWrapBytes = 81;
// 5 MiB, that is 5,242,880 bytes, and inclusive: a segment of exactly that size still downloads.
constexpr qint64 segmentBytes = 5 * 1024 * 1024;
// A decimal 1,400,000 rather than a power of two, applied both to envelopes going up and to those
// coming down, so the two directions accept the same sizes.
constexpr qint64 envelopeBytesLimit = 1'400'000;

// Envelopes are listed from and posted to this path itself; a single envelope, the key wraps and
// the segments live below it.
const QString objectsPath = QStringLiteral("/api/workspace/drive-visible/assistant-objects");

QString keyWrapsPath()
{
    return objectsPath + QStringLiteral("/key-wraps");
}

QString segmentsPath()
{
    return objectsPath + QStringLiteral("/segments");
}

// Keeps an absent header (nullopt) apart from one that is present but empty. The checks below
// depend on that: a missing Content-Encoding is accepted, an empty one is not.
std::optional<QByteArray> header(const QNetworkReply &reply, const QByteArray &name)
{
    if (!reply.hasRawHeader(name))
        return std::nullopt;
    return reply.rawHeader(name);
}

// The same lookup for a reply already loaded whole, where the headers are a plain list. Names
// compare without regard to case, and the first match wins if a header is repeated.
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
    // "application/json; charset=utf-8" yields "application/json" and matches. "application/json ;
    // charset=utf-8" keeps the blank before the semicolon and does not. An empty value, or one of
    // semicolons alone, falls through to false.
    for (const QByteArray &piece : contentType->split(';')) {
        if (!piece.isEmpty())
            return piece.toLower() == expected;
    }
    return false;
}

// Looks for the directive anywhere in the value, so "private, No-Store" passes; a reply without
// the header fails.
bool noStore(const std::optional<QByteArray> &cacheControl)
{
    return cacheControl && cacheControl->toLower().contains("no-store");
}

// No header means no coding was applied. Otherwise the whole value must be "identity" in any case,
// so "gzip" and lists such as "identity, gzip" are refused. This keeps the byte counts and hashes
// taken later about the stored bytes themselves.
bool identityEncoding(const std::optional<QByteArray> &encoding)
{
    return !encoding || encoding->toLower() == "identity";
}

// A "Content-Length" must be plain decimal digits; nullopt for anything else (sign, blank, overflow).
std::optional<qint64> decimalLength(const QByteArray &text)
{
    // The empty test is needed because all_of is true for an empty range. The digit test comes
    // before the conversion because toLongLong would also take a sign: "+81" is refused here, "81"
    // goes on.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    // Digits alone can still be too large: "9223372036854775808" is one past the qint64 maximum,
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
    // Catches a body that ended early: with 81 announced and 40 received, the blob is refused here
    // rather than handed on cut short. Without an announced length the cap is the sole size check.
    if (declared && *declared != body.size())
        throw TarselTransportError::unreadable();
    co_return body;
}

// The headers of every key-wrap and segment request: what is accepted, no content coding, no cache, then
// the revisions last seen for the family (when any), after the caller's own leading headers.
TransportCore::Headers storeHeaders(const QByteArray &accept, const std::optional<DriveRevisions> &revisions,
                                    TransportCore::Headers leading = {})
{
    leading.append(qMakePair(QByteArray("Accept"), accept));
    leading.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
    leading.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache, no-store")));
    // Before the family has any known revisions both headers are left out, rather than sent empty.
    // They go as a pair, since DriveRevisions holds the two together.
    if (revisions) {
        leading.append(qMakePair(QByteArray("X-Tarsel-Visible-View"), revisions->view.toUtf8()));
        leading.append(qMakePair(QByteArray("X-Tarsel-Visible-Grant"), revisions->grant.toUtf8()));
    }
    return leading;
}

// An upload or download: the longer time limit, and the blob (when any) as the raw body of its type.
TransportRequest transferRequest(TransportRequest request, const QByteArray &contentType = {},
                                 const QByteArray &blob = {})
{
    // Qt counts this limit from the last progress, not from the start: a slow transfer that keeps
    // moving may take longer than 45 seconds, a stalled one is aborted.
    request.request.setTransferTimeout(transferTimeLimitMs);
    // Downloads pass no content type and so keep the request without a body. The type decides, not
    // the blob: a blob given without a type would not be attached.
    if (!contentType.isEmpty()) {
        request.request.setRawHeader("Content-Type", contentType);
        request.body = blob;
    }
    return request;
}

// Strict JSON: the reply must say it is JSON, uncached and uncompressed, and read as the record.
template <typename T> QCoro::Task<T> sendStoreJson(TransportCore core, TransportRequest request)
{
    auto loading = HttpExchange::loadWhole(core.session(), std::move(request));
    const HttpExchange::Response response = co_await std::move(loading);
    // Redirects are tested first because 300 to 399 also lies outside 200 to 299 and would
    // otherwise be reported as an ordinary server error.
    if (response.status >= 300 && response.status <= 399)
        throw TarselTransportError::redirectRefused();
    // The status is judged before the headers, so a failing reply keeps its status and the message
    // drawn from its body even when it is not labelled as uncached JSON.
    if (response.status < 200 || response.status > 299)
        throw TarselTransportError::server(response.status, TransportCore::serverErrorMessage(response.body));
    if (!mediaTypeIs(header(response.headers, "Content-Type"), "application/json") ||
        !noStore(header(response.headers, "Cache-Control")) ||
        !identityEncoding(header(response.headers, "Content-Encoding")))
        throw TarselTransportError::unreadable();
    // Both steps report failure as `unreadable`: text that does not parse as JSON, and JSON that
    // T::fromJson does not accept as the record.
    co_return TransportCore::decodeOrUnreadable<T>(TransportCore::parsedOrUnreadable(response.body),
                                                   &T::fromJson);
}

// A bounded blob download whose revision headers must be well formed and, when a pair is expected,
// equal to it. Never changes the memo.
// The listing of one family; its revisions become what the family's later requests name.
template <typename Listing>
QCoro::Task<Listing> listFamily(TransportCore core, std::shared_ptr<AssistantDriveFreshness> memo,
                                QString path, Family family, TransportCore::Query query = {})
{
    auto exchange = sendStoreJson<Listing>(core, core.request("GET", path, query));
    const Listing listing = co_await std::move(exchange);
    // Reached after the listing has been fully accepted; a failed request throws earlier and
    // leaves the family's previous pair in place.
    memo->replace(family, listing.revisions);
    co_return listing;
}

// Works in two stages: the reply's head is judged first, then the body is read under the cap, so a
// reply with the wrong status, type or revisions is dropped without reading its blob. Callers pass
// as `expected` the same pair they put in the request headers, and check the blob's own form and
// hash afterwards.
QCoro::Task<QByteArray> downloadBinary(TransportCore core, TransportRequest request, qint64 maximumBytes,
                                       std::optional<DriveRevisions> expected)
{
    const ZuzodozizOrir::CancellationToken token;
    // The last argument is the smaller of one byte past the cap and 64 KiB: 82 for a key wrap,
    // 65,536 for a segment.
    auto heading = HttpExchange::startForHead(core.session(), std::move(request), token,
                                              std::min<qint64>(maximumBytes + 1, 64 * 1024));
    HttpExchange::Head head = co_await std::move(heading);
    ZuzodozizOrir::ReplyHandle reply = std::move(head.reply);
    const std::optional<int> status = head.status;
    // Just 200 will do. A 404 is thrown as a server error with its status, while a 206 or 204 is a
    // success without the whole blob and becomes `unreadable`. The reply is aborted before
    // throwing because its body may still be arriving.
    if (*status != 200) {
        reply->abort();
        if (*status < 200 || *status > 299)
            throw TarselTransportError::server(*status);
        throw TarselTransportError::unreadable();
    }

    // The reply's header names end in "-Revision", unlike the request headers written by
    // storeHeaders. A missing header becomes an empty string and is left for validRevisionToken to
    // judge.
    const QString view =
        QString::fromUtf8(header(*reply.get(), "X-Tarsel-Visible-View-Revision").value_or(""));
    const QString grant =
        QString::fromUtf8(header(*reply.get(), "X-Tarsel-Visible-Grant-Revision").value_or(""));
    std::optional<qint64> declared;
    // With no expected pair, as before the first listing, well-formed revisions are enough. With
    // one, both must be equal; a reply from a newer view is refused too, and the family has to be
    // listed again, or changed by an upload or deletion, before the memo holds another pair.
    bool acceptable = mediaTypeIs(header(*reply.get(), "Content-Type"), "application/octet-stream") &&
                      noStore(header(*reply.get(), "Cache-Control")) &&
                      identityEncoding(header(*reply.get(), "Content-Encoding")) &&
                      validRevisionToken(view) && validRevisionToken(grant) &&
                      (!expected || (expected->view == view && expected->grant == grant));
    // Content-Length may be absent, but when present it must be a plain number within the cap. A
    // blob announced as 82 bytes against a cap of 81 is thus refused before its body is read.
    if (const std::optional<QByteArray> length = header(*reply.get(), "Content-Length");
        acceptable && length) {
        declared = decimalLength(*length);
        acceptable = declared && *declared <= maximumBytes;
    }
    if (!acceptable) {
        reply->abort();
        throw TarselTransportError::unreadable();
    }

    // The handle moves into readCapped, so all header reads must come before this line; `reply` is
    // not to be used after it.
    auto reading = readCapped(std::move(reply), token, maximumBytes, declared);
    co_return co_await std::move(reading);
}

// One envelope, bounded: JSON without content coding (judged before the status), then exactly 200.
// Cache and revision headers do not matter here.
QCoro::Task<QByteArray> downloadEnvelopeBytes(TransportCore core, TransportRequest request)
{
    const ZuzodozizOrir::CancellationToken token;
    auto heading = HttpExchange::startForHead(core.session(), std::move(request), token, 64 * 1024);
    HttpExchange::Head head = co_await std::move(heading);
    ZuzodozizOrir::ReplyHandle reply = std::move(head.reply);
    const std::optional<int> status = head.status;
    // The order differs from downloadBinary: a 404 with an HTML page ends as `unreadable`, and a
    // 404 with a JSON body as a server error carrying 404. Changing the order would change which
    // error the caller sees.
    if (!mediaTypeIs(header(*reply.get(), "Content-Type"), "application/json") ||
        !identityEncoding(header(*reply.get(), "Content-Encoding"))) {
        reply->abort();
        throw TarselTransportError::unreadable();
    }
    if (*status != 200) {
        reply->abort();
        if (*status < 200 || *status > 299)
            throw TarselTransportError::server(*status);
        throw TarselTransportError::unreadable();
    }
    std::optional<qint64> declared;
    if (const std::optional<QByteArray> length = header(*reply.get(), "Content-Length")) {
        declared = decimalLength(*length);
        // A malformed length is refused just like one above the limit; an absent one leaves
        // `declared` empty, and readCapped then relies on the limit alone.
        if (!declared || *declared > envelopeBytesLimit) {
            reply->abort();
            throw TarselTransportError::unreadable();
        }
    }
    auto reading = readCapped(std::move(reply), token, envelopeBytesLimit, declared);
    co_return co_await std::move(reading);
}

} // namespace

// The memo starts with no revisions for either family, so early requests carry no revision headers
// and early downloads accept a well-formed pair.
AssistantDriveClient::AssistantDriveClient(TransportCore core)
    : m_core(std::move(core))
    , m_freshness(std::make_shared<AssistantDriveFreshness>())
{
}

QCoro::Task<> AssistantDriveClient::verifyAssistantAccount(QString accountScopeIdentifier) const
{
    return AccountIdentityClient(m_core).verifyAssistantAccount(std::move(accountScopeIdentifier));
}

QCoro::Task<NativeAssistantDriveListing> AssistantDriveClient::listAssistantDriveObjects() const
{
    // The pattern of most public methods: this function is no coroutine itself but passes copies
    // to a static one. The coroutine's frame then owns what it needs and does not reach through
    // `this`, so the client may be destroyed while the task is still suspended.
    return listAssistantDriveObjectsIn(m_core);
}

QCoro::Task<NativeAssistantDriveListing> AssistantDriveClient::listAssistantDriveObjectsIn(TransportCore core)
{
    // Goes through the core's own send rather than sendStoreJson, so the header checks made in
    // this file for key wraps and segments do not apply here.
    auto sending = core.send<NativeAssistantDriveListing>(core.request("GET", objectsPath));
    co_return co_await std::move(sending);
}

QCoro::Task<NativeAssistantDriveReceipt>
AssistantDriveClient::uploadAssistantEnvelope(ZuzodozizOrir::AssistantEncryptedOutboxEntry entry) const
{
    return uploadAssistantEnvelopeIn(m_core, std::move(entry));
}

QCoro::Task<NativeAssistantDriveReceipt>
AssistantDriveClient::uploadAssistantEnvelopeIn(TransportCore core,
                                                ZuzodozizOrir::AssistantEncryptedOutboxEntry entry)
{
    // The size is tested before parsing, so an oversized entry costs no decoding and sends
    // nothing.
    if (entry.envelopeBytes.size() > envelopeBytesLimit)
        throw TarselTransportError::unreadable();
    std::optional<ZuzodozizOrir::AssistantCiphertextEnvelope> envelope;
    try {
        // Whatever standard exception the parser raises is turned into the one transport error
        // callers already handle.
        envelope = ZuzodozizOrir::AssistantCiphertextEnvelope::fromBytes(entry.envelopeBytes);
    } catch (const std::exception &) {
        throw TarselTransportError::unreadable();
    }
    // Only envelopes bound to an account go up; a legacy one is never written again.
    if (envelope->eventID.rawValue() != entry.eventID.rawValue() ||
        !validAssistantEventID(entry.eventID.rawValue()) ||
        envelope->version != ZuzodozizOrir::AssistantCiphertextEnvelope::currentVersion ||
        !envelope->hasSupportedVersionShape() || envelope->keyEpoch == 0 ||
        !validDigest(envelope->ciphertextHash))
        throw TarselTransportError::unreadable();

    // The queued bytes become the raw body as they are, not written out again from the parsed
    // envelope, which serves for the checks alone.
    const TransportRequest request = transferRequest(
        core.request("POST", objectsPath, {}, std::nullopt,
                     {{"Accept", "application/json"}, {"Cache-Control", "no-cache, no-store"}}),
        "application/json", entry.envelopeBytes);
    auto sending = core.send<NativeAssistantDriveReceipt>(request);
    // The receipt has to name the event and hash that were sent. The flush acknowledges an entry
    // on the strength of this, so a receipt for something else must not pass.
    const NativeAssistantDriveReceipt receipt = co_await std::move(sending);
    // A duplicate is as good as a new file.
    if (receipt.eventId != entry.eventID.rawValue() || receipt.ciphertextHash != envelope->ciphertextHash)
        throw TarselTransportError::unreadable();
    co_return receipt;
}

QCoro::Task<QList<NativeAssistantDriveReceipt>>
AssistantDriveClient::flushAssistantOutbox(std::shared_ptr<ZuzodozizOrir::AssistantEncryptedOutbox> outbox,
                                           ZuzodozizOrir::CancellationToken token) const
{
    return flushAssistantOutboxIn(m_core, std::move(outbox), std::move(token));
}

QCoro::Task<QList<NativeAssistantDriveReceipt>>
AssistantDriveClient::flushAssistantOutboxIn(TransportCore core,
                                             std::shared_ptr<ZuzodozizOrir::AssistantEncryptedOutbox> outbox,
                                             ZuzodozizOrir::CancellationToken token)
{
    // The queue is read once. Entries added while the flush runs are not in `pending` and wait for
    // a later flush.
    auto listing = ZuzodozizOrir::inBackground([outbox] { return outbox->pendingEntries(); });
    const QList<ZuzodozizOrir::AssistantEncryptedOutboxEntry> pending = co_await std::move(listing);
    QList<NativeAssistantDriveReceipt> receipts;
    for (const ZuzodozizOrir::AssistantEncryptedOutboxEntry &entry : pending) {
        // Tested between entries and not handed to the upload, so an upload under way is finished
        // and acknowledged before a cancellation takes effect.
        token.throwIfCancelled();
        std::optional<ZuzodozizOrir::AssistantCiphertextEnvelope> envelope;
        try {
            envelope = ZuzodozizOrir::AssistantCiphertextEnvelope::fromBytes(entry.envelopeBytes);
        } catch (const std::exception &) {
            throw TarselTransportError::unreadable();
        }
        // Comes before the version test, so a legacy entry with the wrong event or an unsupported
        // shape stops the flush instead of being skipped.
        if (envelope->eventID.rawValue() != entry.eventID.rawValue() || !envelope->hasSupportedVersionShape())
            throw TarselTransportError::unreadable();
        if (envelope->version != ZuzodozizOrir::AssistantCiphertextEnvelope::currentVersion)
            continue;
        // Acknowledging follows a confirmed upload, so a failure in between leaves the entry
        // queued and a later flush sends it again; the server's duplicate receipt is accepted
        // then. The reverse order could lose an entry.
        auto upload = uploadAssistantEnvelopeIn(core, entry);
        NativeAssistantDriveReceipt receipt = co_await std::move(upload);
        const ZuzodozizOrir::AssistantOpaqueID eventID = entry.eventID;
        // The lambda holds its own copies of the outbox pointer and the event identifier, so the
        // worker does not depend on `entry` or on the loop.
        auto acknowledgement =
            ZuzodozizOrir::inBackground([outbox, eventID] { return outbox->acknowledge(eventID); });
        // Someone else took the entry out between the listing and now: what this flush reports would no
        // longer be what the queue held.
        if (!co_await std::move(acknowledgement))
            throw TarselTransportError::unreadable();
        receipts.append(std::move(receipt));
    }
    co_return receipts;
}

QCoro::Task<QByteArray> AssistantDriveClient::downloadAssistantEnvelope(QString eventID) const
{
    return downloadAssistantEnvelopeIn(m_core, std::move(eventID));
}

QCoro::Task<QByteArray> AssistantDriveClient::downloadAssistantEnvelopeIn(TransportCore core, QString eventID)
{
    // The identifier becomes part of the path, so an ill-formed one is refused before a request is
    // built.
    if (!validAssistantEventID(eventID))
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(objectsPath).id(eventID, ApiPath::IdFamily::segment).text();
    const TransportRequest request = transferRequest(
        core.request("GET", path, {}, std::nullopt,
                     {{"Accept", "application/json"}, {"Cache-Control", "no-cache, no-store"}}));
    auto download = downloadEnvelopeBytes(core, request);
    const QByteArray bytes = co_await std::move(download);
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

QCoro::Task<NativeAssistantKeyWrapListing> AssistantDriveClient::listAssistantKeyWraps() const
{
    return listFamily<NativeAssistantKeyWrapListing>(m_core, m_freshness, keyWrapsPath(), Family::keyWraps);
}

QCoro::Task<NativeAssistantKeyWrapReceipt> AssistantDriveClient::uploadAssistantKeyWrap(QByteArray blob) const
{
    return uploadAssistantKeyWrapIn(m_core, m_freshness, std::move(blob));
}

QCoro::Task<NativeAssistantKeyWrapReceipt>
AssistantDriveClient::uploadAssistantKeyWrapIn(TransportCore core, Memo memo, QByteArray blob)
{
    // The blob is checked before the memo is read or a request built, so a malformed key wrap
    // never reaches the server.
    if (!validAssistantTTRK(blob))
        throw TarselTransportError::unreadable();
    const TransportRequest request =
        transferRequest(core.request("POST", keyWrapsPath(), {}, std::nullopt,
                                     storeHeaders("application/json", memo->read(Family::keyWraps))),
                        "application/octet-stream", blob);
    auto exchange = sendStoreJson<NativeAssistantKeyWrapReceipt>(core, request);
    const NativeAssistantKeyWrapReceipt receipt = co_await std::move(exchange);
    // The server's hash must equal the one computed over the sent blob. The memo is updated after
    // this test, so a mismatched receipt does not change the revisions later requests name.
    if (receipt.sha256 != sha256Hex(blob))
        throw TarselTransportError::unreadable();
    memo->replace(Family::keyWraps, receipt.revisions);
    co_return receipt;
}

QCoro::Task<QByteArray> AssistantDriveClient::downloadAssistantKeyWrap(QString keyID, QString digest) const
{
    return downloadAssistantKeyWrapIn(m_core, m_freshness, std::move(keyID), std::move(digest));
}

QCoro::Task<QByteArray> AssistantDriveClient::downloadAssistantKeyWrapIn(TransportCore core, Memo memo,
                                                                         QString keyID, QString digest)
{
    if (!validAssistantEventID(keyID) || !validDigest(digest))
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(keyWrapsPath())
                             .id(keyID, ApiPath::IdFamily::segment)
                             .id(digest, ApiPath::IdFamily::segment)
                             .text();
    // Read once and used both for the request headers and for judging the reply. Reading it twice
    // could compare the answer with a pair that another task stored meanwhile, not with the one
    // this request named.
    const std::optional<DriveRevisions> expected = memo->read(Family::keyWraps);
    const TransportRequest request = transferRequest(
        core.request("GET", path, {}, std::nullopt, storeHeaders("application/octet-stream", expected)));
    auto download = downloadBinary(core, request, keyWrapBytes, expected);
    const QByteArray blob = co_await std::move(download);
    // Ties the blob to what was asked for: the 16 bytes at offsets 5 to 20, in base64url, must
    // equal the key identifier from the path, and the SHA-256 of the whole blob the digest.
    if (!validAssistantTTRK(blob) || base64Url(blob.mid(5, 16)) != keyID || sha256Hex(blob) != digest)
        throw TarselTransportError::unreadable();
    co_return blob;
}

QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
AssistantDriveClient::deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const
{
    return deleteAssistantKeyWrapIn(m_core, m_freshness, std::move(keyID), std::move(digest),
                                    std::move(replacementSHA256));
}

QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
AssistantDriveClient::deleteAssistantKeyWrapIn(TransportCore core, Memo memo, QString keyID, QString digest,
                                               QString replacementSHA256)
{
    // The replacement must differ from the digest being deleted; otherwise the request would name
    // the very wrap it removes as its own substitute.
    if (!validAssistantEventID(keyID) || !validDigest(digest) || !validDigest(replacementSHA256) ||
        replacementSHA256 == digest)
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(keyWrapsPath())
                             .id(keyID, ApiPath::IdFamily::segment)
                             .id(digest, ApiPath::IdFamily::segment)
                             .text();
    const nlohmann::json body = {{"replacementSha256", replacementSHA256.toStdString()}};
    const TransportRequest request = core.request(
        "DELETE", path, {}, body, storeHeaders("application/json", memo->read(Family::keyWraps)));
    auto exchange = sendStoreJson<NativeAssistantKeyWrapDeleteReceipt>(core, request);
    const NativeAssistantKeyWrapDeleteReceipt receipt = co_await std::move(exchange);
    // A deletion brings new revisions as well; without storing them, the next key-wrap download
    // would demand the pair from before it.
    memo->replace(Family::keyWraps, receipt.revisions);
    co_return receipt;
}

QCoro::Task<NativeAssistantSegmentListing> AssistantDriveClient::listAssistantSegments() const
{
    return listFamily<NativeAssistantSegmentListing>(m_core, m_freshness, segmentsPath(), Family::segments);
}

QCoro::Task<NativeAssistantSegmentListing>
AssistantDriveClient::listAssistantSegmentChanges(QString since) const
{
    // Only a revision of the server's own form is named; for anything else the whole listing is asked.
    TransportCore::Query query;
    // An empty or malformed `since` leaves the query empty, which makes the request the same as
    // listAssistantSegments.
    if (validRevisionToken(since))
        query.append({QStringLiteral("changesSince"), since});
    return listFamily<NativeAssistantSegmentListing>(m_core, m_freshness, segmentsPath(), Family::segments,
                                                     std::move(query));
}

QCoro::Task<QByteArray>
AssistantDriveClient::downloadAssistantSegment(NativeAssistantSegmentObject segment) const
{
    return downloadAssistantSegmentIn(m_core, m_freshness, std::move(segment));
}

QCoro::Task<QByteArray> AssistantDriveClient::downloadAssistantSegmentIn(TransportCore core, Memo memo,
                                                                         NativeAssistantSegmentObject segment)
{
    // The reference supplies the path parts as well as the key identifier and hash the blob is
    // compared with below, so it is checked as a whole first.
    if (!validAssistantSegmentRef(segment))
        throw TarselTransportError::unreadable();
    const QString path = ApiPath(segmentsPath())
                             .id(segment.threadId, ApiPath::IdFamily::segment)
                             .id(segment.segmentId, ApiPath::IdFamily::segment)
                             .id(segment.revision, ApiPath::IdFamily::segment)
                             .text();
    const std::optional<DriveRevisions> expected = memo->read(Family::segments);
    const TransportRequest request = transferRequest(
        core.request("GET", path, {}, std::nullopt, storeHeaders("application/octet-stream", expected)));
    auto download = downloadBinary(core, request, segmentBytes, expected);
    const QByteArray blob = co_await std::move(download);
    // The blob must fit the key named in the listing and hash to the listed value; matching
    // revision headers alone do not show that these are the right bytes.
    if (!validAssistantTTRS(blob, segment.keyId) || sha256Hex(blob) != segment.sha256)
        throw TarselTransportError::unreadable();
    co_return blob;
}

QCoro::Task<NativeAssistantSegmentReceipt>
AssistantDriveClient::uploadAssistantSegment(ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry) const
{
    return uploadAssistantSegmentIn(m_core, m_freshness, std::move(entry));
}

QCoro::Task<NativeAssistantSegmentReceipt>
AssistantDriveClient::uploadAssistantSegmentIn(TransportCore core, Memo memo,
                                               ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry)
{
    // Anchored, so the whole identifier must match: "account-v1-" and 64 lower-case hex digits, 75
    // characters in all. Being static, the pattern is built once, on the first call.
    static const QRegularExpression accountScope(
        QRegularExpression::anchoredPattern(QStringLiteral("account-v1-[a-f0-9]{64}")));
    const QByteArray &previous = entry.context.previousEncryptedSegmentHash();
    // A segment without a predecessor says "genesis" in place of a hash. Otherwise the raw bytes
    // are written as lower-case hex, two digits each: the bytes 0a ff become "0aff".
    const QString previousText =
        previous.isEmpty() ? QStringLiteral("genesis") : QString::fromLatin1(previous.toHex());
    if (!accountScope.match(entry.context.accountID()).hasMatch() ||
        !validAssistantEventID(entry.context.threadID()) ||
        !validAssistantEventID(entry.context.segmentID()) ||
        !validAssistantTTRS(entry.envelopeBytes, base64Url(entry.keyID.rawRepresentation())))
        throw TarselTransportError::unreadable();

    // Thread, segment and revision in this order, the same layout downloadAssistantSegmentIn uses,
    // so an uploaded segment is found again under the same path.
    const QString path = ApiPath(segmentsPath())
                             .id(entry.context.threadID(), ApiPath::IdFamily::segment)
                             .id(entry.context.segmentID(), ApiPath::IdFamily::segment)
                             .id(QString::number(entry.context.revision()), ApiPath::IdFamily::segment)
                             .text();
    const TransportRequest request = transferRequest(
        core.request("POST", path, {}, std::nullopt,
                     storeHeaders("application/json", memo->read(Family::segments),
                                  {{"X-Tarsel-Assistant-Previous-Hash", previousText.toLatin1()}})),
        "application/octet-stream", entry.envelopeBytes);
    auto exchange = sendStoreJson<NativeAssistantSegmentReceipt>(core, request);
    const NativeAssistantSegmentReceipt receipt = co_await std::move(exchange);
    // As with key wraps, the hash is confirmed before the memo takes the new revisions, so a
    // receipt for other bytes leaves the segment pair untouched.
    if (receipt.sha256 != sha256Hex(entry.envelopeBytes))
        throw TarselTransportError::unreadable();
    memo->replace(Family::segments, receipt.revisions);
    co_return receipt;
}

} // namespace TarselMacCore
