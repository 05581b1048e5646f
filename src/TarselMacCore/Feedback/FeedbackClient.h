#pragma once

#include "TarselMacCore/Feedback/FeedbackTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The feedback family of the account's server:
//   POST /api/feedback {kind, title, body, page, appVersion?}   {id}   (a string or a number)
//   GET /api/feedback/requests?sort=top|new                     {requests: [...]}
//   POST /api/feedback/<id>/vote   (no body, no content type)   {votes, votedByMe}
//   GET /api/feedback/mine                                      {items: [...]}
// One element that does not read makes the whole list `unreadable`.
class FeedbackClient final : public FeedbackTransport {
public:
    explicit FeedbackClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QString> submitFeedback(FeedbackKind kind, QString title, QString body,
                                        std::optional<QString> appVersion) const override;
    QCoro::Task<QList<FeedbackRequest>> feedbackRequests(FeedbackSort sort) const override;
    QCoro::Task<FeedbackVote> voteFeedback(QString id) const override;
    QCoro::Task<QList<FeedbackMineItem>> myFeedback() const override;

private:
    static QCoro::Task<QString> submitIn(TransportCore core, nlohmann::json body);
    static QCoro::Task<QList<FeedbackRequest>> requestsIn(TransportCore core, FeedbackSort sort);
    static QCoro::Task<FeedbackVote> voteIn(TransportCore core, QString id);
    static QCoro::Task<QList<FeedbackMineItem>> mineIn(TransportCore core);

    TransportCore m_core;
};

} // namespace TarselMacCore
