/*
 * Reads the server's set-up rows and works out the single next step for each engine. The planner
 * goes from the best case down: ready, then installing, then signing in, and falls back to a plain
 * message when there is nothing to run or open. Commands read from the row pass isOneLine() before
 * a step may carry them, and they are offered only where this computer can act on the server's
 * behalf.
 */
#include "TarselMacCore/Engines/EngineSetupRow.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

namespace {

// Keeps every platform the server lists, not just this one; step() picks the entry later.
QMap<QString, QString> commandMap(const nlohmann::json &value)
{
    expectObject(value);
    QMap<QString, QString> commands;
    for (auto it = value.begin(); it != value.end(); ++it)
        commands.insert(QString::fromStdString(it.key()), readString(it.value()));
    return commands;
}

} // namespace

EngineSetupRow EngineSetupRow::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    EngineSetupRow row;
    row.instanceId = required<QString>(json, "instanceId");
    row.displayName = optional<QString>(json, "displayName");
    row.snapshot = requiredWith(json, "snapshot", [](const nlohmann::json &value) {
        expectObject(value);
        return Snapshot{required<QString>(value, "state"), optional<QString>(value, "reason"),
                        optional<bool>(value, "authenticated")};
    });
    row.install = optionalWith(json, "install", [](const nlohmann::json &value) {
        expectObject(value);
        return Install{optionalWith(value, "command", &commandMap), optional<QString>(value, "docsUrl"),
                       optional<QString>(value, "signInCommand"), optional<bool>(value, "needsNode")};
    });
    row.hostPlatform = optional<QString>(json, "hostPlatform");
    return row;
}

// The visitor has one overload per step type, so a new alternative in the variant does not compile
// until it is given its words here.
QString EngineSetupStep::status() const
{
    struct Words {
        QString operator()(const Install &) const { return QStringLiteral("Not installed"); }
        QString operator()(const SignIn &) const { return QStringLiteral("Installed \u00B7 needs sign-in"); }
        QString operator()(const Docs &) const { return QStringLiteral("Not installed"); }
        QString operator()(const OnServer &) const { return QStringLiteral("Runs on the server"); }
        QString operator()(const Nothing &) const { return QStringLiteral("Not available"); }
        QString operator()(const Ready &) const { return QStringLiteral("Ready"); }
    };
    return std::visit(Words{}, kind);
}

namespace EngineSetupPlanner {

// Every build other than macOS answers "linux", and step() compares this word with the server's
// host platform.
QString thisPlatform()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#else
    return QStringLiteral("linux");
#endif
}

namespace {

QString noInstallSteps()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("No install steps for macOS.");
#else
    return QStringLiteral("No install steps for Linux.");
#endif
}

} // namespace

bool isOneLine(const QString &command)
{
    // Only spaces and tabs are trimmed, so a trailing line break survives and the command is
    // refused below.
    const QString trimmed = UnicodeText::trimmed(command, UnicodeText::isHorizontalWhiteSpace);
    // A text never has more graphemes than UTF-16 units, so the slower count runs only above 400
    // units. For example, 300 emoji of two units each are 600 units but 300 characters, and pass.
    if (trimmed.isEmpty() || (trimmed.size() > 400 && UnicodeText::graphemeCount(trimmed) > 400))
        return false;
    for (const QChar c : trimmed) {
        if (c.unicode() == 0 || UnicodeText::isLineBreak(c.unicode()))
            return false;
    }
    return true;
}

EngineSetupStep step(const EngineSetupRow &row, bool serverIsOnThisComputer)
{
    using Step = EngineSetupStep;
    const auto &snapshot = row.snapshot;
    const bool available = snapshot.state == QLatin1String("available");
    // An absent sign-in answer counts as signed in; only an explicit false leads on to the sign-in
    // step.
    if (available && snapshot.authenticated.value_or(true))
        return {Step::Ready{}};
    if (!row.install)
        return {Step::Nothing{snapshot.reason.value_or(
            QStringLiteral("This engine needs no install; add its key under Model providers."))}};
    const EngineSetupRow::Install &install = *row.install;
    // Both conditions matter: a server reached on this computer may still report another platform,
    // and its commands would not fit the terminal here.
    const bool canAct = serverIsOnThisComputer && row.hostPlatform.value_or(thisPlatform()) == thisPlatform();
    if (!available) {
        std::optional<QString> command;
        if (install.command) {
            // The lookup uses this client's platform even when the server runs elsewhere. With a
            // "linux" entry and a remote server, a Linux client says to install on the server;
            // with only a "darwin" entry it goes on to the docs address.
            const auto found = install.command->constFind(thisPlatform());
            if (found != install.command->constEnd() && isOneLine(*found))
                command = *found;
        }
        if (command && canAct)
            return {Step::Install{*command, install.needsNode.value_or(false)}};
        if (command)
            return {
                Step::OnServer{QStringLiteral("Install it on the machine that runs Tarsel\u2019s server.")}};
        if (install.docsUrl) {
            const QUrl address(*install.docsUrl, QUrl::StrictMode);
            const QString scheme = address.scheme().toLower();
            // Only web addresses become a docs step; anything else, such as a file address, falls
            // through to the message below.
            if (address.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
                return {Step::Docs{address}};
        }
        return {Step::Nothing{snapshot.reason.value_or(noInstallSteps())}};
    }
    // From here the engine is available but reported as not signed in.
    if (install.signInCommand && isOneLine(*install.signInCommand)) {
        if (canAct)
            return {Step::SignIn{*install.signInCommand}};
        return {Step::OnServer{QStringLiteral("Sign in on the machine that runs Tarsel\u2019s server.")}};
    }
    return {Step::Nothing{QStringLiteral("Sign in to ") + row.name() + QStringLiteral(" where it runs.")}};
}

} // namespace EngineSetupPlanner

} // namespace TarselMacCore
