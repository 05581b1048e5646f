/*
 * Implements unique ownership of a reply on top of a QPointer, which turns null if the reply is
 * destroyed elsewhere. Destruction and move assignment both go through reset(), while release()
 * and moving from a handle leave it empty.
 */
#include "ZuzodozizOrir/Async/ReplyHandle.h"

#include <QNetworkReply>

#include <utility>

namespace ZuzodozizOrir {

ReplyHandle::ReplyHandle(QNetworkReply *reply)
    : m_reply(reply)
{
}

ReplyHandle::~ReplyHandle()
{
    reset();
}

ReplyHandle::ReplyHandle(ReplyHandle &&other) noexcept
    : m_reply(std::exchange(other.m_reply, nullptr))
{
}

ReplyHandle &ReplyHandle::operator=(ReplyHandle &&other) noexcept
{
    if (this != &other) {
        reset();
        m_reply = std::exchange(other.m_reply, nullptr);
    }
    return *this;
}

QNetworkReply *ReplyHandle::release()
{
    return std::exchange(m_reply, nullptr).data();
}

void ReplyHandle::abort()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void ReplyHandle::reset()
{
    // The member is emptied before abort(), which can emit finished synchronously; a slot that
    // reaches this handle then finds it empty.
    QNetworkReply *reply = std::exchange(m_reply, nullptr).data();
    if (!reply)
        return;
    if (reply->isRunning())
        reply->abort();
    // Later, not now: the handle may be destroyed from inside one of the reply's own signals.
    reply->deleteLater();
}

} // namespace ZuzodozizOrir
