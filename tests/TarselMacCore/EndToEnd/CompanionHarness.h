/*
 * Gives a test a signed-up desktop account, a running companion process and the blocking HTTP
 * helper through which both are driven. The desktop signs up first, because an invitation needs
 * its session cookie to get a host proof from the server. The companion is started with that
 * server's port, and the proof is then passed to its control port to open a pairing, whose link a
 * phone client parses. The control port and token are chosen at start and used by every later
 * control request. The device port is fixed, so two companions on one machine would compete for
 * it.
 */
#pragma once

// The desktop's account on the local server and the companion service as the app starts it: what the
// phone-side end-to-end tests share.

#include "LocalServerProcess.h"
#include "TarselMacCore/Companion/CompanionStatus.h"
#include "ZuzodozizOrir/CompanionClient/CompanionPairing.h"
#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "support/FreePorts.h"
#include "support/TaskRunner.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace CompanionHarness {

using namespace std::chrono_literals;
using EndToEnd::LocalServerProcess;
using TestSupport::waitUntil;
using ZuzodozizOrir::CompanionPairing;
namespace CompanionTokens = ZuzodozizOrir::CompanionTokens;

// Handed to the companion as its listening port and used by the tests to redirect a pairing link
// to loopback, so both sides stay in step through this one constant.
inline constexpr int devicePort = 8810;

// The status stays 0 when no HTTP response came, for example on a refused connection or a timeout,
// so comparing it with 200 covers that case too.
struct Http {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    // A body that is not JSON gives a discarded value instead of an exception here, but at() and
    // value() on that result do throw.
    nlohmann::json json() const { return nlohmann::json::parse(body.toStdString(), nullptr, false); }
};

// Blocks in a nested event loop until the reply finishes. Other Qt events are still delivered
// meanwhile, so a live session in the same test can change state during a call. Failures are not
// thrown; they show in the status.
inline Http call(const QByteArray &method, const QString &url,
                 const QList<QPair<QByteArray, QByteArray>> &headers = {},
                 const std::optional<nlohmann::json> &body = std::nullopt)
{
    static QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QByteArray data;
    // Without a body no content type is set and nothing is sent, whereas an empty JSON object is
    // sent as "{}".
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        data = QByteArray::fromStdString(body->dump());
    }
    // A stalled request is aborted after 20 seconds. The abort also emits finished, so the loop
    // below can't wait forever.
    request.setTransferTimeout(20000);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Http result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeaderPairs()};
    reply->deleteLater();
    return result;
}

// The signed-in desktop on the local server: its session cookie and Origin.
struct Desktop {
    QString origin;
    // Holds the bare value without the cookie's name, which headers() puts back. It is empty when
    // sign-up gave no session.
    QByteArray cookie;

    QList<QPair<QByteArray, QByteArray>> headers() const
    {
        return {{"Origin", origin.toLatin1()}, {"Cookie", "better-auth.session_token=" + cookie}};
    }
    Http request(const QByteArray &method, const QString &path,
                 const std::optional<nlohmann::json> &body = {}) const
    {
        return call(method, origin + path, headers(), body);
    }

    // The random number in the address gives a new account on each run. Failure is not reported
    // directly, so the caller has to check that the cookie isn't empty.
    static Desktop signUp(const QString &origin)
    {
        const QString email =
            QStringLiteral("companion-%1@example.test").arg(QRandomGenerator::global()->generate());
        const Http reply = call("POST", origin + "/api/auth/sign-up/email",
                                {{"Origin", origin.toLatin1()}, {"User-Agent", "tarsel-mac"}},
                                nlohmann::json{{"email", email.toStdString()},
                                               {"password", "correct horse battery"},
                                               {"name", email.toStdString()}});
        Desktop desktop{origin, {}};
        for (const auto &[name, value] : reply.headers) {
            if (name.toLower() != "set-cookie")
                continue;
            // Qt joins repeated Set-Cookie headers into one value separated by line breaks, so
            // each line is one cookie.
            for (const QByteArray &line : value.split('\n')) {
                const QByteArray pair = line.split(';').value(0).trimmed();
                // The prefix is 26 characters long: "better-auth.session_token=abc; Path=/" is cut
                // at the semicolon and mid(26) leaves "abc". A pair of exactly 26 characters has
                // no value and is passed over.
                if (pair.startsWith("better-auth.session_token=") && pair.size() > 26)
                    desktop.cookie = pair.mid(26);
            }
        }
        return desktop;
    }
};

// The companion as the app starts it.
class CompanionProcess {
public:
    // Ends the process even when an assertion leaves the test early, which frees the fixed device
    // port for the next one.
    ~CompanionProcess() { stop(); }

    // Returns an empty string on success and otherwise the reason. It may be called again after
    // stop(): token and control port are then new, while the same directory lets the companion
    // find its earlier data.
    QString start(const QString &dir, quint16 serverPort)
    {
        if (m_token.isEmpty())
            m_token = QByteArray(32, '\0');
        for (auto &byte : m_token)
            byte = char(QRandomGenerator::global()->bounded(256));
        m_controlPort = TestSupport::freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An upstream set in the developer's shell must not reach the child, which is meant to use
        // the server port given below.
        env.remove(QStringLiteral("TARSEL_COMPANION_UPSTREAM"));
        env.insert("ZUV_PORT", QString::number(serverPort));
        env.insert("ZUV_COMPANION_DIR", dir);
        env.insert("ZUV_COMPANION_PORT", QString::number(devicePort));
        env.insert("ZUV_CONTROL_PORT", QString::number(m_controlPort));
        env.insert("ZUV_CONTROL_TOKEN", QString::fromLatin1(m_token.toHex()));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(LocalServerProcess::node(), {EndToEnd::repoRoot() + "/dist-companion/index.js"});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("node did not start");
        // The wait also ends when the process exits, so a crash at startup is noticed at once.
        // That is why the next condition checks again that it is still running.
        const bool ready = waitUntil(
            [this] { return m_process.state() != QProcess::Running || state().status == 200; }, 20s);
        if (!ready || m_process.state() != QProcess::Running)
            return QStringLiteral("the companion did not come up:\n") +
                   QString::fromUtf8(m_process.readAll());
        return {};
    }

    // Asks the process to quit, kills it after 5 seconds, and waits once more so that it is gone
    // before a restart needs the device port.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    Http control(const QByteArray &method, const QString &path,
                 const std::optional<nlohmann::json> &body = {}) const
    {
        // The token travels as the same hex text that start() put in the child's environment.
        return call(method, QStringLiteral("http://127.0.0.1:%1").arg(m_controlPort) + path,
                    {{"Authorization", "Bearer " + m_token.toHex()}}, body);
    }
    Http state() const { return control("GET", "/state"); }

    // Opens an invitation as the desktop does (a host proof from the account's server, then POST /pairing)
    // and answers the link the desktop shows.
    QString openInvitation(const Desktop &desktop, const QString &access) const
    {
        const QString fingerprint = QString::fromStdString(state().json().value("tlsFingerprint", ""));
        // The same challenge id and access level go into the proof request and the pairing
        // request, so both describe one attempt. An empty link is returned if either is refused.
        const QString challenge = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Http proof = desktop.request("POST", "/api/companion/pairing-proofs/host",
                                           nlohmann::json{{"hostId", fingerprint.toStdString()},
                                                          {"challengeId", challenge.toStdString()},
                                                          {"deviceKind", "ios"},
                                                          {"access", access.toStdString()}});
        if (proof.status != 200)
            return {};
        const Http opened = control("POST", "/pairing",
                                    nlohmann::json{{"access", access.toStdString()},
                                                   {"challengeId", challenge.toStdString()},
                                                   {"hostProof", proof.json().at("proof")}});
        if (opened.status != 200)
            return {};
        // The state is read again because the link is built from the status as it stands after the
        // pairing was opened.
        const TarselMacCore::CompanionStatus status =
            TarselMacCore::CompanionStatus::fromJson(state().json());
        const std::optional<QUrl> link = status.pairingLink(QStringLiteral("E2E computer"));
        return link ? link->toString(QUrl::FullyEncoded) : QString();
    }

private:
    QProcess m_process;
    QByteArray m_token;
    quint16 m_controlPort = 0;
};

// The link with its address pointed at this computer's loopback (the test talks over 127.0.0.1).
inline QString onLoopback(const QString &link)
{
    QUrl url(link);
    QUrlQuery query(url);
    query.removeQueryItem("address");
    QString encoded =
        QStringLiteral("address=https://127.0.0.1:%1&").arg(devicePort) + query.query(QUrl::FullyEncoded);
    url.setQuery(encoded, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

// Two new tokens, each without its first four characters, and a new id on every call keep pairings
// in one test from sharing proofs.
inline CompanionPairing::DeviceProofs proofs(const QString &name)
{
    return {CompanionTokens::newDeviceToken().mid(4), CompanionTokens::newDeviceToken().mid(4),
            QStringLiteral("e2e-") + QUuid::createUuid().toString(QUuid::WithoutBraces), name};
}

} // namespace CompanionHarness
