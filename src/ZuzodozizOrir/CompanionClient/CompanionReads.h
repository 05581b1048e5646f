#pragma once

#include "ZuzodozizOrir/Cards/CardsV0Page.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Models/ConfigStatus.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Instance.h"
#include "ZuzodozizOrir/Models/SearchHit.h"
#include "ZuzodozizOrir/Models/ThreadPage.h"
#include "ZuzodozizOrir/Models/TranscriptExport.h"

#include <QCoro/QCoroAsyncGenerator>

namespace ZuzodozizOrir {

// The read operations of the companion API and its event stream. Every operation is a GET with the
// client's envelope; identifiers become one path segment each (CompanionClient::pathSegment), so an id
// can never reach another route. Counts and cursors go on the wire as given.
struct CompanionReads {
    static QCoro::Task<Fleet> fleetIn(CompanionClient client, std::optional<int> messages,
                                      CancellationToken token = CancellationToken());
    static QCoro::Task<ThreadPage> messagesBeforeIn(CompanionClient client, QString threadId,
                                                    std::optional<QString> before, int limit,
                                                    CancellationToken token = CancellationToken());
    static QCoro::Task<ThreadPage> messagesAroundIn(CompanionClient client, QString threadId, QString around,
                                                    int limit, CancellationToken token = CancellationToken());
    static QCoro::Task<CardsV0Page> cardsV0In(CompanionClient client, QString threadId,
                                              CancellationToken token = CancellationToken());
    static QCoro::Task<QList<SearchHit>> searchIn(CompanionClient client, QString query, int limit,
                                                  CancellationToken token = CancellationToken());
    static QCoro::Task<TranscriptExport> exportIn(CompanionClient client, QString threadId, QString format,
                                                  CancellationToken token = CancellationToken());
    static QCoro::Task<QByteArray> imageIn(CompanionClient client, QString threadId, QString messageId,
                                           CancellationToken token = CancellationToken());
    static QCoro::Task<QList<Instance>> instancesIn(CompanionClient client,
                                                    CancellationToken token = CancellationToken());
    static QCoro::Task<ConfigStatus> configIn(CompanionClient client,
                                              CancellationToken token = CancellationToken());

    // The computer's event stream ("screens" on or off, resumed after `since` when given), on the
    // process's streaming session with a 90-second idle limit. The request leaves at once; its failures
    // end the sequence (see eventStream). Throws `APIError::badURL` at once when no URL can be formed.
    static QCoro::AsyncGenerator<StreamFrame> events(const CompanionClient &client,
                                                     std::optional<QString> since, bool screens,
                                                     CancellationToken token = CancellationToken());
    // The request `events` sends.
    static CompanionRequest eventsRequest(const CompanionClient &client, const std::optional<QString> &since,
                                          bool screens);

    // The export's file name: "transcript.json" for the format "json", else "transcript.md", replaced by
    // the first "filename=" parameter of a Content-Disposition header (quotes stripped), even an empty one.
    static QString exportFilename(const QString &format, const std::optional<QByteArray> &contentDisposition);
    // The name under which a device saves an export in a folder of its choice: only the last component
    // after "/" or a backslash of the computer's name, and the default name when that is empty, "." or "..".
    static QString localFileName(const QString &filename, const QString &format);
};

} // namespace ZuzodozizOrir
