/*
 * Builds the GET requests of the companion API and turns each answer into a typed value. Most
 * operations run the same path: makeRequest forms the request, sendIn sends it with the
 * cancellation token, and decodeReply parses the body, while exports and images hand back the raw
 * bytes. The event stream goes another way, yielding frames from a long-lived request instead of
 * one reply. The last two functions work only on strings and settle the name of an exported
 * transcript.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

#include "ZuzodozizOrir/SSE/EventStream.h"

#include <QNetworkAccessManager>

namespace ZuzodozizOrir {

namespace {

QString threadPath(const QString &threadId)
{
    return QStringLiteral("/api/threads/") + CompanionClient::pathSegment(threadId);
}

// A stream that yields no frame and fails with the given error. The co_return is never reached,
// but it makes this function a coroutine: without it the error would be thrown by the call itself,
// whereas now it surfaces when the caller first advances the stream.
QCoro::AsyncGenerator<StreamFrame> failedStream(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return;
}

} // namespace

QCoro::Task<Fleet> CompanionReads::fleetIn(CompanionClient client, std::optional<int> messages,
                                           CancellationToken token)
{
    CompanionClient::Query query;
    // The parameter is left out when no count is given, which differs from a count of 0: that is
    // sent as "messages=0".
    if (messages)
        query.append({QStringLiteral("messages"), QString::number(*messages)});
    auto sending = CompanionClient::sendIn(
        client, client.makeRequest("GET", QStringLiteral("/api/bots"), query), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<Fleet>(response.body);
}

QCoro::Task<ThreadPage> CompanionReads::messagesBeforeIn(CompanionClient client, QString threadId,
                                                         std::optional<QString> before, int limit,
                                                         CancellationToken token)
{
    // The limit is sent on every call, the cursor only when there is one: limit 50 and before "m9"
    // give limit=50 and before=m9, and without a cursor limit=50 stands alone.
    CompanionClient::Query query{{QStringLiteral("limit"), QString::number(limit)}};
    if (before)
        query.append({QStringLiteral("before"), *before});
    auto request = client.makeRequest("GET", threadPath(threadId) + QStringLiteral("/messages"), query);
    auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<ThreadPage>(response.body);
}

QCoro::Task<ThreadPage> CompanionReads::messagesAroundIn(CompanionClient client, QString threadId,
                                                         QString around, int limit, CancellationToken token)
{
    // Same route as messagesBeforeIn; only the "around" parameter tells the two kinds of page
    // apart, so it is sent on every call.
    const CompanionClient::Query query{{QStringLiteral("limit"), QString::number(limit)},
                                       {QStringLiteral("around"), around}};
    auto request = client.makeRequest("GET", threadPath(threadId) + QStringLiteral("/messages"), query);
    auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<ThreadPage>(response.body);
}

QCoro::Task<CardsV0Page> CompanionReads::cardsV0In(CompanionClient client, QString threadId,
                                                   CancellationToken token)
{
    // Spelled out instead of using threadPath because this route lies under /api/v0, but the id
    // still has to go through pathSegment.
    auto request =
        client.makeRequest("GET", QStringLiteral("/api/v0/threads/") +
                                      CompanionClient::pathSegment(threadId) + QStringLiteral("/cards"));
    auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<CardsV0Page>(response.body);
}

QCoro::Task<QList<SearchHit>> CompanionReads::searchIn(CompanionClient client, QString query, int limit,
                                                       CancellationToken token)
{
    auto request =
        client.makeRequest("GET", QStringLiteral("/api/search"),
                           {{QStringLiteral("q"), query}, {QStringLiteral("limit"), QString::number(limit)}});
    auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    // The reply wraps the list in an object, so the whole SearchResponse is decoded and just its
    // hits are handed on.
    co_return CompanionClient::decodeReply<SearchResponse>(response.body).hits;
}

QCoro::Task<TranscriptExport> CompanionReads::exportIn(CompanionClient client, QString threadId,
                                                       QString format, CancellationToken token)
{
    auto request = client.makeRequest("GET", threadPath(threadId) + QStringLiteral("/export"),
                                      {{QStringLiteral("format"), format}});
    auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    // An export is not JSON, so the body is passed on undecoded and the headers supply its type
    // and name. Without a Content-Type the generic binary type stands in, which leaves
    // TranscriptExport with a type in either case.
    const std::optional<QByteArray> contentType = response.header("Content-Type");
    co_return TranscriptExport{response.body, exportFilename(format, response.header("Content-Disposition")),
                               contentType ? QString::fromLatin1(*contentType)
                                           : QStringLiteral("application/octet-stream")};
}

QCoro::Task<QByteArray> CompanionReads::imageIn(CompanionClient client, QString threadId, QString messageId,
                                                CancellationToken token)
{
    // Both ids are escaped separately, so a slash inside either one cannot add a path level. The
    // image bytes come back as received, without their content type.
    auto request =
        client.makeRequest("GET", threadPath(threadId) + QStringLiteral("/messages/") +
                                      CompanionClient::pathSegment(messageId) + QStringLiteral("/image"));
    auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return response.body;
}

QCoro::Task<QList<Instance>> CompanionReads::instancesIn(CompanionClient client, CancellationToken token)
{
    auto sending = CompanionClient::sendIn(
        client, client.makeRequest("GET", QStringLiteral("/api/instances")), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<InstanceList>(response.body).instances;
}

QCoro::Task<ConfigStatus> CompanionReads::configIn(CompanionClient client, CancellationToken token)
{
    auto sending = CompanionClient::sendIn(client, client.makeRequest("GET", QStringLiteral("/api/config")),
                                           std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<ConfigStatus>(response.body);
}

CompanionRequest CompanionReads::eventsRequest(const CompanionClient &client,
                                               const std::optional<QString> &since, bool screens)
{
    // "screens" is stated in both cases, so the stream never depends on the computer's default for
    // it.
    CompanionClient::Query query{
        {QStringLiteral("screens"), screens ? QStringLiteral("on") : QStringLiteral("off")}};
    if (since)
        query.append({QStringLiteral("since"), *since});
    CompanionRequest request = client.makeRequest("GET", QStringLiteral("/api/events"), query);
    request.request.setRawHeader("Accept", "text/event-stream");
    // Qt's transfer timeout counts time without any bytes, not total duration, so a stream may
    // stay open indefinitely as long as something keeps arriving within each idle period.
    request.request.setTransferTimeout(CompanionClient::streamIdleTimeoutMs);
    return request;
}

QCoro::AsyncGenerator<StreamFrame> CompanionReads::events(const CompanionClient &client,
                                                          std::optional<QString> since, bool screens,
                                                          CancellationToken token)
{
    // This function is not a coroutine, so forming the request here makes a bad URL throw at the
    // call, before a generator exists.
    const CompanionRequest request = eventsRequest(client, since, screens);
    // A connection that is not https gets a stream that fails on its first advance, and no request
    // is sent. The caller can thus handle this in the same place as a failure of the running
    // stream.
    if (client.connection().scheme != ConnectionScheme::https)
        return failedStream(std::make_exception_ptr(APIError::transport(QStringLiteral(
            "This saved computer connection is no longer secure. Pair it again using the current QR code or "
            "HTTPS address and fingerprint."))));
    return eventStream(request.request, CompanionClient::streamingSession().get(), client.transportPolicy(),
                       std::move(token));
}

// Takes the name from a header such as `attachment; filename="t.md"`: the split gives "attachment"
// and ` filename="t.md"`, the second piece is trimmed and matches, and cutting the prefix and the
// quotes leaves t.md. Without a header or a matching piece, the default for the format is
// returned.
QString CompanionReads::exportFilename(const QString &format,
                                       const std::optional<QByteArray> &contentDisposition)
{
    QString name = format == u"json" ? QStringLiteral("transcript.json") : QStringLiteral("transcript.md");
    if (!contentDisposition)
        return name;
    const QString value = QString::fromUtf8(*contentDisposition);
    for (const QString &piece : value.split(u';', Qt::SkipEmptyParts)) {
        // White space only, not line breaks.
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        const QString trimmed = piece.mid(start, end - start);
        // Lower case is used for the comparison only, so "FileName=" matches while the name keeps
        // its own case. The extended form "filename*=" does not match, because the asterisk comes
        // before the equals sign.
        if (!trimmed.toLower().startsWith(QStringLiteral("filename=")))
            continue;
        // 9 is the length of "filename=".
        QString rest = trimmed.mid(9);
        while (rest.startsWith(u'"'))
            rest.remove(0, 1);
        while (rest.endsWith(u'"'))
            rest.chop(1);
        return rest;
    }
    return name;
}

QString CompanionReads::localFileName(const QString &filename, const QString &format)
{
    // lastIndexOf gives -1 when a separator is absent, so a plain name has cut -1 and mid(0) keeps
    // all of it. For "a/b\c.md" the separators are at 1 and 3, so cut is 3 and "c.md" remains.
    const qsizetype cut = std::max(filename.lastIndexOf(u'/'), filename.lastIndexOf(u'\\'));
    const QString last = filename.mid(cut + 1);
    // A name ending in a separator, such as "dir/", leaves nothing after the cut. Passing no
    // header to exportFilename yields the plain default for the format.
    if (last.isEmpty() || last == u"." || last == u"..")
        return exportFilename(format, std::nullopt);
    return last;
}

} // namespace ZuzodozizOrir
