#pragma once

#include "TarselMacCore/Feedback/FeedbackRecords.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// Feedback as the Feedback section's model needs it.
class FeedbackTransport {
public:
    virtual ~FeedbackTransport() = default;
    // The new item's id.
    virtual QCoro::Task<QString> submitFeedback(FeedbackKind kind, QString title, QString body,
                                                std::optional<QString> appVersion) const = 0;
    // In the server's order.
    virtual QCoro::Task<QList<FeedbackRequest>> feedbackRequests(FeedbackSort sort) const = 0;
    // An id outside the id rule fails with `unreadable` and sends nothing.
    virtual QCoro::Task<FeedbackVote> voteFeedback(QString id) const = 0;
    virtual QCoro::Task<QList<FeedbackMineItem>> myFeedback() const = 0;
};

} // namespace TarselMacCore
