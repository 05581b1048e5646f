/*
 * Holds the feedback rules as free functions without state: checking a draft, toggling a vote,
 * ordering requests, checking ids, and building the submission body and failure text. The store
 * calls problem before sending, applyVote before the server answers, and sorted whenever it has
 * new votes or a new list.
 */
#include "TarselMacCore/Feedback/FeedbackRules.h"

#include "TarselMacCore/Transport/FailureSentences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace TarselMacCore::FeedbackRules {

namespace Unicode = ZuzodozizOrir::UnicodeText;

std::optional<QString> problem(const QString &title, const QString &body)
{
    // Length is counted in graphemes, so an emoji made of several code points is one character. A
    // title of two letters with spaces around it counts as 2 and is refused.
    const qsizetype titleLength = Unicode::graphemeCount(Unicode::trimmed(title));
    const qsizetype bodyLength = Unicode::graphemeCount(Unicode::trimmed(body));
    if (titleLength < titleMinimum)
        return QStringLiteral("Add a title of at least 3 characters.");
    if (titleLength > titleMaximum)
        return QStringLiteral("Keep the title under 120 characters.");
    if (bodyLength < bodyMinimum)
        return QStringLiteral("Describe it in a sentence or two.");
    if (bodyLength > bodyMaximum)
        return QStringLiteral("Keep the description under 4,000 characters.");
    return std::nullopt;
}

FeedbackRequest applyVote(FeedbackRequest request)
{
    // The count stops at both ends instead of overflowing or going negative. An unvoted request
    // with 5 votes becomes 6 and voted; toggled again, it returns to 5.
    request.votes = request.votedByMe ? std::max<qint64>(0, request.votes - 1)
                    : request.votes == std::numeric_limits<qint64>::max() ? request.votes
                                                                          : request.votes + 1;
    request.votedByMe = !request.votedByMe;
    return request;
}

QList<FeedbackRequest> sorted(QList<FeedbackRequest> requests, FeedbackSort sort)
{
    const auto time = [](const FeedbackRequest &request) {
        return request.createdAt ? request.createdAt->toMSecsSinceEpoch() : qint64(0);
    };
    std::stable_sort(requests.begin(), requests.end(),
                     [&](const FeedbackRequest &a, const FeedbackRequest &b) {
                         // Votes decide only when they differ. With equal votes, or under newest,
                         // the later date goes first, and equal dates keep their incoming order.
                         if (sort == FeedbackSort::top && a.votes != b.votes)
                             return a.votes > b.votes;
                         return time(a) > time(b);
                     });
    return requests;
}

bool isSafeId(const QString &id)
{
    if (id.isEmpty() || id.size() > 100)
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        // Plain ranges are used because QChar's letter tests accept letters beyond ASCII.
        // "req_42-a" passes, while "a/b" fails and so cannot add a path segment.
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
               u == u'_' || u == u'-';
    });
}

QString message(int status, const std::optional<QString> &serverMessage)
{
    return failureSentence(FailedOperation::feedback,
                           TransportFailure::make(TransportFailure::Kind::server, status, serverMessage));
}

// Lengths are not checked here, so problem must have passed the draft first. toStdString gives
// UTF-8, the encoding the JSON library expects.
nlohmann::json submission(FeedbackKind kind, const QString &title, const QString &body,
                          const std::optional<QString> &appVersion)
{
    nlohmann::json object = {{"kind", toString(kind).toStdString()},
                             {"title", Unicode::trimmed(title).toStdString()},
                             {"body", Unicode::trimmed(body).toStdString()},
                             {"page", "macos/settings"}};
    // The key is left out when the version is absent or empty, rather than sent blank.
    if (appVersion && !appVersion->isEmpty())
        object["appVersion"] = Unicode::graphemePrefix(*appVersion, appVersionMaximum).toStdString();
    return object;
}

} // namespace TarselMacCore::FeedbackRules
