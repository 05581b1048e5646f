#pragma once

// A pinned HTTPS computer on loopback for the companion client's tests: a throwaway self-signed
// certificate, replies chosen per request path, and a connection that pins it.

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include "support/TaskRunner.h"
#include "support/TlsTestServer.h"

#include <QHash>

#include <gtest/gtest.h>

namespace CompanionTest {

using namespace ZuzodozizOrir;

inline const TestSupport::TestCertificate &certificate()
{
    static const TestSupport::TestCertificate made = TestSupport::makeSelfSignedCertificate();
    return made;
}

inline QString pinOf(const TestSupport::TestCertificate &made)
{
    return APIRedirectPolicy::fingerprint(made.certificate);
}

// A raw HTTP/1.1 reply.
inline QByteArray reply(int status, const QByteArray &body = {}, const QList<QByteArray> &headers = {})
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return text;
}
inline QByteArray json(int status, const QByteArray &body)
{
    return reply(status, body, {"Content-Type: application/json"});
}

// The request line of a recorded head, e.g. "GET /api/bots HTTP/1.1".
inline QByteArray requestLine(const QByteArray &head)
{
    return head.left(head.indexOf("\r\n"));
}
// The target of a recorded head: path and query as sent.
inline QByteArray target(const QByteArray &head)
{
    return requestLine(head).split(' ').value(1);
}
inline std::optional<QByteArray> headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

class Computer {
public:
    Computer()
        : m_server(certificate())
    {
        m_server.setHandler([this](const QByteArray &head, const QByteArray &) {
            const QByteArray path = target(head).split('?').value(0);
            if (m_routes.contains(path))
                return m_routes.value(path);
            return m_fallback;
        });
        if (!m_server.listen())
            throw std::runtime_error("no loopback port");
    }

    // The reply for one path ("" for a computer that never answers); every other path gets `fallback`.
    void route(const QByteArray &path, const QByteArray &answer) { m_routes.insert(path, answer); }
    void fallback(const QByteArray &answer) { m_fallback = answer; }

    Connection connection(std::optional<QString> pin = std::nullopt) const
    {
        return Connection::make(QStringLiteral("C1"), QStringLiteral("Test computer"),
                                QStringLiteral("127.0.0.1"), m_server.url("/").port(),
                                ConnectionScheme::https,
                                pin ? pin : std::optional<QString>(pinOf(certificate())));
    }
    CompanionClient client(DeviceKind kind = DeviceKind::ios,
                           std::optional<QString> token = QStringLiteral("zuv_device_token")) const
    {
        return CompanionClient(connection(), std::move(token), kind);
    }

    const QList<QByteArray> &requests() const { return m_server.requests(); }
    const QList<QByteArray> &bodies() const { return m_server.bodies(); }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> result;
        for (const QByteArray &head : requests())
            result.append(target(head));
        return result;
    }
    int connectionCount() const { return m_server.connectionCount(); }

private:
    TestSupport::TlsTestServer m_server;
    QHash<QByteArray, QByteArray> m_routes;
    QByteArray m_fallback = json(200, "{}");
};

// The APIError a task ends with; a task that succeeds, or fails otherwise, fails the test.
template <typename T> APIError errorOf(QCoro::Task<T> task)
{
    try {
        TestSupport::runTask(std::move(task));
    } catch (const APIError &error) {
        return error;
    }
    ADD_FAILURE() << "the task did not fail with an APIError";
    return APIError::badURL();
}

} // namespace CompanionTest
