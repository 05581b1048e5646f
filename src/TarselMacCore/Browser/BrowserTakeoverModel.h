#pragma once

#include "TarselMacCore/Browser/BrowserTakeoverTransport.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The user's inputs to one teammate's hosted browser: whether the link is live, whether an input is on its
// way (one at a time: an input arriving meanwhile is dropped, not queued), the last failure and the text
// being typed. No fencing: the result of an input is applied whenever it arrives.
class BrowserTakeoverModel : public QObject {
    Q_OBJECT
public:
    enum class Status { live, updating, disconnected };

    BrowserTakeoverModel(QString botId, std::shared_ptr<const BrowserTakeoverTransport> transport,
                         QObject *parent = nullptr);

    const QString &botId() const { return m_botId; }
    Status status() const { return m_status; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &text() const { return m_text; }
    void setText(QString text);

    // Sends the input; none, an input while another is on its way, and an empty or over-long text are
    // refused without any change.
    QCoro::Task<> send(std::optional<BrowserTakeoverAction> action);
    // Sends the current text.
    QCoro::Task<> sendText();

    static QString noResponseText();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> sendIn(QPointer<BrowserTakeoverModel> self,
                                std::shared_ptr<const BrowserTakeoverTransport> transport, QString botId,
                                BrowserTakeoverAction action);

    QString m_botId;
    std::shared_ptr<const BrowserTakeoverTransport> m_transport;
    Status m_status = Status::live;
    bool m_busy = false;
    std::optional<QString> m_error;
    QString m_text;
};

} // namespace TarselMacCore
