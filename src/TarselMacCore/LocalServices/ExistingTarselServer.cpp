/*
 * Decides from one health answer who holds a port and words the message for the user. fromHealth()
 * checks in stages, first the status, then the JSON and its member types, then the application
 * name, the process id and finally the data folder. Each stage can end the decision, so their
 * order determines which holder is reported. sentence() relies on the result: it reads pid only
 * for a Tarsel server and sharesDataRoot to choose between its two wordings.
 */
#include "TarselMacCore/LocalServices/ExistingTarselServer.h"

#include "Platform/PlatformWords.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <limits>

namespace TarselMacCore {

namespace {

// Exactly 64 lowercase hexadecimal digits; the anchoring refuses longer text that merely contains
// such a run.
bool isFingerprint(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    return pattern.match(text).hasMatch();
}

} // namespace

QString ExistingTarselServer::sentence() const
{
    const QString portText = QString::number(port);
    switch (holder) {
    case Holder::otherProgram:
        return QStringLiteral("Another program is using port ") + portText +
               QStringLiteral(", so Tarsel cannot start its local server there. Quit that program, then try "
                              "again.");
    case Holder::unidentified:
        return QStringLiteral("A local server on port ") + portText +
               QStringLiteral(" could not be identified safely. Quit it before starting Tarsel.");
    case Holder::tarsel:
        break;
    }
    if (sharesDataRoot)
        return QStringLiteral(
                   "Another Tarsel server is already using this data folder (port %1, pid %2). Quit "
                   "the other Tarsel app, then try again.")
            .arg(portText, QString::number(pid));
    return Platform::PlatformWords::local(
        QStringLiteral(
            "A Tarsel server is already running on this Mac (port %1, pid %2), but its data folder "
            "cannot be verified. Quit it before starting this copy.")
            .arg(portText, QString::number(pid)));
}

// Two empty fingerprints are equal as text but say nothing about the folders, so both must be well
// formed before they are compared.
std::optional<bool> ExistingTarselServer::dataRootMatchState(const QString &reported, const QString &expected)
{
    if (!isFingerprint(expected) || !isFingerprint(reported))
        return std::nullopt;
    return reported == expected;
}

std::optional<ExistingTarselServer> ExistingTarselServer::fromHealth(int port, int status,
                                                                     const QByteArray &body,
                                                                     const QString &expectedFingerprint)
{
    if (status != 200)
        return unidentifiedAt(port);
    const auto health = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!health.is_object())
        return unidentifiedAt(port);
    const auto app = health.find("app");
    const auto pid = health.find("pid");
    const auto fingerprint = health.find("dataRootFingerprint");
    // A member of the wrong type makes the whole answer unreadable.
    if ((app != health.end() && !app->is_string()) || (pid != health.end() && !pid->is_number_integer()) ||
        (fingerprint != health.end() && !fingerprint->is_string()))
        return unidentifiedAt(port);
    // The name is tested before the process id, so an answer of {} means another program, while
    // {"app":"tarsel"} without a pid is unidentified.
    if (app == health.end() || app->get<std::string>() != "tarsel")
        return ExistingTarselServer{port, Holder::otherProgram, 0, false};
    // The range is checked before the narrowing to qint32 below: 3000000000 makes the answer
    // unidentified instead of turning into a negative pid.
    if (pid == health.end() || pid->get<qint64>() < std::numeric_limits<qint32>::min() ||
        pid->get<qint64>() > std::numeric_limits<qint32>::max())
        return unidentifiedAt(port);
    const QString reported =
        fingerprint == health.end() ? QString() : QString::fromStdString(fingerprint->get<std::string>());
    const std::optional<bool> match = dataRootMatchState(reported, expectedFingerprint);
    // True only for a proven difference. An unknown match is not equal to false, so that server
    // still counts as in the way; writing !match here would reverse this.
    if (match == false)
        return std::nullopt; // a copy with its own data folder is not in the way of this one
    // An unknown match is stored as false, which makes sentence() say that the data folder cannot
    // be verified.
    return ExistingTarselServer{port, Holder::tarsel, qint32(pid->get<qint64>()), match == true};
}

} // namespace TarselMacCore
