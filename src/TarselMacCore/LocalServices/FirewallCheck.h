#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMacCore {

// Whether the firewall lets phones on the network reach the companion port.
struct FirewallStatus {
    enum class Verdict {
        // The firewall is on and does not let the port in: `explicitlyBlocked` when a rule denies it,
        // false when no rule says anything about it (or the rules cannot be read).
        notAllowed,
        // The firewall is off, lets everything in, or a rule allows the port.
        allowed,
        // The firewall blocks every incoming connection (not produced by the ufw reader).
        blockingAll,
        // The firewall's state was not readable (no ufw, or another firewall).
        unknown,
    };

    Verdict verdict = Verdict::unknown;
    // What is not allowed: "port 8810/tcp".
    QString path;
    bool explicitlyBlocked = false;

    static FirewallStatus notAllowed(QString path, bool explicitlyBlocked)
    {
        return {Verdict::notAllowed, std::move(path), explicitlyBlocked};
    }
    static FirewallStatus allowed() { return {Verdict::allowed, {}, false}; }
    static FirewallStatus unknown() { return {Verdict::unknown, {}, false}; }

    // The advice for a bad verdict; none for `allowed` and `unknown`.
    std::optional<QString> message() const;
    // The program that opens the firewall's settings ("gufw" found on PATH), or none.
    static std::optional<QString> settingsProgram();

    bool operator==(const FirewallStatus &) const = default;
};

// Reads ufw's state from its files, never by running it (it needs root): "ufw/ufw.conf" (ENABLED),
// "default/ufw" (DEFAULT_INPUT_POLICY) and the "### tuple ###" lines of "ufw/user.rules" and
// "ufw/user6.rules", all below `root` ("/etc"). A firewall other than ufw is not read.
struct FirewallCheck {
    QString root = QStringLiteral("/etc");

    FirewallStatus status(int port) const;

    // "yes"/"no" of ENABLED in ufw.conf; none when the key is missing.
    static std::optional<bool> isEnabled(const QString &ufwConf);
    // DEFAULT_INPUT_POLICY without quotes, upper-cased; empty when missing.
    static QString inputPolicy(const QString &defaults);
    // The first incoming TCP rule covering `port` in the tuple lines: true when it allows, false when it
    // denies or rejects, none when no rule covers the port.
    static std::optional<bool> ruleFor(const QString &rules, int port);
};

} // namespace TarselMacCore
