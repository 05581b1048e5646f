#pragma once

#include <QNetworkReply>
#include <QPointer>

class QNetworkReply;

namespace ZuzodozizOrir {

// Sole owner of one QNetworkReply. When the handle goes away (the task's frame ends, or a generator is
// destroyed while suspended) a transfer still running is aborted and the reply deleted later, so no
// request outlives the code that wanted it. The reply may also die first with its network manager; the
// handle then holds nothing.
class ReplyHandle {
public:
    ReplyHandle() = default;
    explicit ReplyHandle(QNetworkReply *reply);
    ~ReplyHandle();
    ReplyHandle(ReplyHandle &&other) noexcept;
    ReplyHandle &operator=(ReplyHandle &&other) noexcept;
    ReplyHandle(const ReplyHandle &) = delete;
    ReplyHandle &operator=(const ReplyHandle &) = delete;

    QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }
    explicit operator bool() const { return !m_reply.isNull(); }

    // Gives up ownership without aborting.
    QNetworkReply *release();
    // Aborts a running transfer now; the reply stays owned.
    void abort();

private:
    void reset();
    QPointer<QNetworkReply> m_reply;
};

} // namespace ZuzodozizOrir
