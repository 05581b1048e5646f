/*
 * Decides, from an address and the current state of the local services, whether a sign-in call may
 * go out, and puts that decision in front of the three sign-in calls. The address questions start
 * with namesLocalServer, so an address that is not loopback http on one of the services' ports is
 * left alone. The guard overloads return closures that hold a copy of the gate and the inner call,
 * and the coroutines below ask for the refusal on each call, not once when wrapping. Copies of a
 * gate share one LocalServices through a QPointer, so after its destruction nothing is refused or
 * rerouted.
 */
#include "TarselMacCore/LocalServices/LocalServerGate.h"

#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QUrl>

namespace TarselMacCore {

namespace {

// The status of a refusal: the service is not available at that address.
constexpr int unavailable = 503;

// The parameters are taken by value because a coroutine keeps them in its own frame: the gate, the
// inner call and the address then outlive the closure that started it.
QCoro::Task<std::optional<NativeAuthCapabilities>>
loadCapabilitiesIn(LocalServerGate gate, LocalServerGate::LoadCapabilities inner, QString origin)
{
    if (gate.refusal(origin))
        co_return std::nullopt;
    // The address is moved away only after the refusal has read it.
    auto loading = inner(std::move(origin));
    co_return co_await std::move(loading);
}

// The refusal is thrown inside the coroutine, so the caller meets it when awaiting the task, in
// the same place as a failure of the inner call. The email is not handed on before the check has
// passed.
QCoro::Task<> requestCodeIn(LocalServerGate gate, LocalServerGate::RequestCode inner, QString origin,
                            QString email)
{
    if (const std::optional<QString> refusal = gate.refusal(origin))
        throw TarselTransportError::server(unavailable, *refusal);
    auto requesting = inner(std::move(origin), std::move(email));
    co_await std::move(requesting);
}

// The origin is checked while the inputs are still whole; they move into the inner call only when
// there is no refusal.
QCoro::Task<ZerezuvAccount> authenticateIn(LocalServerGate gate, LocalServerGate::Authenticate inner,
                                           SignInInputs inputs)
{
    if (const std::optional<QString> refusal = gate.refusal(inputs.origin))
        throw TarselTransportError::server(unavailable, *refusal);
    auto exchanging = inner(std::move(inputs));
    co_return co_await std::move(exchanging);
}

} // namespace

// The services are not owned and may be null; the gate then has no opinion on an address.
LocalServerGate::LocalServerGate(LocalServices *services)
    : m_services(services)
{
}

bool LocalServerGate::namesLocalServer(const QString &origin, const QList<int> &ports)
{
    QString text = origin.trimmed();
    // Without a scheme, "localhost:3000" would parse with "localhost" as the scheme, so http is
    // put in front first. An address that already has one keeps it, and https then fails the check
    // below.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") &&
        host != QLatin1String("::1"))
        return false;
    // An address without a port counts as port 80, and matches only when 80 is in the list.
    return ports.contains(url.port(80));
}

// The order of the checks carries the rule: our own running server first, then ports held by
// others, then another Tarsel copy, and last the sentence for our server's phase.
std::optional<QString> LocalServerGate::refusal(const QString &origin) const
{
    if (!m_services || !namesLocalServer(origin, m_services->ports()))
        return std::nullopt;
    const LocalServicePhase &phase = m_services->server();
    QString text = origin.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const int port = QUrl(text).port(80);
    // Running alone is not enough; the address must name the very port our server listens on.
    if (phase.is(LocalServicePhase::Kind::running) && phase.port == port)
        return std::nullopt;
    // Ours runs on another of its ports because this one was taken: whatever holds it is not ours to vouch
    // for, so the sign-in is sent to where ours listens.
    const bool otherProgram = m_services->otherProgramPorts().contains(port);
    const QString portText = QString::number(port);
    if (phase.is(LocalServicePhase::Kind::running)) {
        const QString running = QString::number(phase.port);
        // A holder known as another user is named in preference to the general "another program"
        // wording. With our server on 3001 and port 3000 in otherProgramPorts only, the sentence
        // reads "Another program is using port 3000, so Tarsel started its local server on port
        // 3001", followed by the address to use.
        const auto otherUser = m_services->otherUserPorts().constFind(port);
        const QString taken =
            otherUser != m_services->otherUserPorts().cend()
                ? QString(QStringLiteral("Port ") + portText + QStringLiteral(" is held by ") + *otherUser)
            : otherProgram ? QString(QStringLiteral("Another program is using port ") + portText)
                           : QString(QStringLiteral("Port ") + portText + QStringLiteral(" is in use"));
        return taken + QStringLiteral(", so Tarsel started its local server on port ") + running +
               QStringLiteral(". Sign in at http://127.0.0.1:") + running + QStringLiteral(" instead.");
    }
    // From here on our server is not running. Foreign holders are checked before the phase,
    // because "try again in a moment" would be wrong advice for a port someone else has.
    if (const auto otherUser = m_services->otherUserPorts().constFind(port);
        otherUser != m_services->otherUserPorts().cend())
        return QStringLiteral("Port ") + portText + QStringLiteral(" is held by ") + *otherUser +
               QStringLiteral(", so Tarsel sent nothing there.");
    if (otherProgram)
        return ExistingTarselServer{port, ExistingTarselServer::Holder::otherProgram, 0, false}.sentence();
    // Another Tarsel copy may be spoken to although ours is not running, but only on exactly the
    // port it holds, and only after the two checks for foreign holders have passed.
    if (const auto &holder = m_services->portHolder(); holder && holder->port == port && holder->isTarsel())
        return std::nullopt;
    switch (phase.kind) {
    case LocalServicePhase::Kind::failed:
        return phase.text;
    case LocalServicePhase::Kind::stopped:
        // Not started yet (the first window asks before the start at launch has begun), or between the stop
        // and the start of a restart: whatever answers there now is not ours.
        if (const std::optional<QString> reason = m_services->unavailableReason())
            return reason;
        // Stopped without a known reason is told to the user as starting.
        [[fallthrough]];
    case LocalServicePhase::Kind::starting:
        return QStringLiteral("The local server is still starting. Try again in a moment.");
    case LocalServicePhase::Kind::migrating:
        return QStringLiteral("The local server is updating its data. Try again when it is done.");
    case LocalServicePhase::Kind::running:
        break;
    }
    // Ours runs on another port: whatever answers at this one is not ours to vouch for, but nothing says it
    // is someone else's either.
    return std::nullopt;
}

std::optional<QString> LocalServerGate::ownServerInstead(const QString &origin) const
{
    if (!m_services || !namesLocalServer(origin, m_services->ports()))
        return std::nullopt;
    const LocalServicePhase &phase = m_services->server();
    if (!phase.is(LocalServicePhase::Kind::running))
        return std::nullopt;
    QString text = origin.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    if (QUrl(text).port(80) == phase.port)
        return std::nullopt;
    return QStringLiteral("http://127.0.0.1:") + QString::number(phase.port);
}

// The two kinds of empty result differ: no Route means the URL is not about the local server,
// while a Route without a port means it is, but there is nothing to connect to, and its text says
// why.
std::optional<OwnServerRoute::Route> LocalServerGate::route(const QUrl &url) const
{
    // Path, query and fragment are cut off so that only the address part of the request is judged.
    if (!m_services ||
        !namesLocalServer(url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment),
                          m_services->ports()))
        return std::nullopt;
    const LocalServicePhase &phase = m_services->server();
    switch (phase.kind) {
    case LocalServicePhase::Kind::running:
        return OwnServerRoute::Route{phase.port, {}};
    case LocalServicePhase::Kind::failed:
        return OwnServerRoute::Route{std::nullopt, phase.text};
    case LocalServicePhase::Kind::stopped:
        if (const std::optional<QString> reason = m_services->unavailableReason())
            return OwnServerRoute::Route{std::nullopt, *reason};
        return OwnServerRoute::Route{std::nullopt, QStringLiteral("The local server is not running.")};
    case LocalServicePhase::Kind::starting:
        return OwnServerRoute::Route{
            std::nullopt, QStringLiteral("The local server is still starting. Try again in a moment.")};
    case LocalServicePhase::Kind::migrating:
        break;
    }
    return OwnServerRoute::Route{
        std::nullopt, QStringLiteral("The local server is updating its data. Try again when it is done.")};
}

// The installed function holds its own copy of the gate, so it keeps working after this object is
// gone.
void LocalServerGate::installAsOwnServerRoute() const
{
    OwnServerRoute::install([gate = *this](const QUrl &url) { return gate.route(url); });
}

// The closure is not a coroutine itself: it passes its captures as arguments to one, because
// captures of a coroutine lambda would die with the closure while the call is suspended. The inner
// call is copied each time, so the guarded one can be called repeatedly.
LocalServerGate::LoadCapabilities LocalServerGate::guard(LoadCapabilities inner) const
{
    return [gate = *this, inner = std::move(inner)](QString origin) {
        return loadCapabilitiesIn(gate, inner, std::move(origin));
    };
}

LocalServerGate::RequestCode LocalServerGate::guard(RequestCode inner) const
{
    return [gate = *this, inner = std::move(inner)](QString origin, QString email) {
        return requestCodeIn(gate, inner, std::move(origin), std::move(email));
    };
}

LocalServerGate::Authenticate LocalServerGate::guard(Authenticate inner) const
{
    return [gate = *this, inner = std::move(inner)](SignInInputs inputs) {
        return authenticateIn(gate, inner, std::move(inputs));
    };
}

} // namespace TarselMacCore
