#pragma once

#include "TarselMacCore/Feedback/FeedbackTransport.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace TarselMacCore {

// The Feedback section's store, made by the account pane for the signed-in account and dropped with it:
// the draft, the user's items and the public requests in display order. Votes change the row at once and
// are undone when the server refuses them. Every operation holds the store by QPointer, so a reply that
// arrives after it is gone touches nothing.
class FeedbackModel : public QObject {
    Q_OBJECT
public:
    FeedbackModel(std::shared_ptr<const FeedbackTransport> transport, std::optional<QString> appVersion,
                  QObject *parent = nullptr);

    FeedbackKind kind() const { return m_kind; }
    const QString &title() const { return m_title; }
    const QString &body() const { return m_body; }
    bool sending() const { return m_sending; }
    const std::optional<QString> &sentMessage() const { return m_sentMessage; }
    const std::optional<QString> &error() const { return m_error; }
    FeedbackSort sort() const { return m_sort; }
    const QList<FeedbackRequest> &requests() const { return m_requests; }
    const QList<FeedbackMineItem> &mine() const { return m_mine; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &appVersion() const { return m_appVersion; }

    void setKind(FeedbackKind kind);
    void setTitle(const QString &title);
    void setBody(const QString &body);
    void setSort(FeedbackSort sort);

    // Both lists at once; a failed public list drops the other's answer.
    QCoro::Task<> load();
    // True when the server accepted the draft.
    QCoro::Task<bool> send();
    QCoro::Task<> toggleVote(FeedbackRequest request);

Q_SIGNALS:
    void draftChanged();
    void changed();

private:
    static QCoro::Task<> loadIn(QPointer<FeedbackModel> self,
                                std::shared_ptr<const FeedbackTransport> transport);
    static QCoro::Task<bool> sendIn(QPointer<FeedbackModel> self,
                                    std::shared_ptr<const FeedbackTransport> transport);
    static QCoro::Task<> voteIn(QPointer<FeedbackModel> self,
                                std::shared_ptr<const FeedbackTransport> transport, QString id);
    qsizetype indexOf(const QString &id) const;

    std::shared_ptr<const FeedbackTransport> m_transport;
    std::optional<QString> m_appVersion;
    FeedbackKind m_kind = FeedbackKind::request;
    QString m_title;
    QString m_body;
    bool m_sending = false;
    std::optional<QString> m_sentMessage;
    std::optional<QString> m_error;
    FeedbackSort m_sort = FeedbackSort::top;
    QList<FeedbackRequest> m_requests;
    QList<FeedbackMineItem> m_mine;
    bool m_loaded = false;
};

} // namespace TarselMacCore
