/*
 * Reads ufw's configuration files below a root folder and judges whether a TCP port is open to
 * incoming connections. status() goes from the general to the particular: whether the firewall is
 * on, its default policy for input, then the user rules for IPv4 and IPv6. The first of these that
 * settles the matter ends the search, and without one the port counts as not allowed. The parsing
 * functions work on text alone, so they can be used without the files. FirewallStatus::message()
 * puts a verdict into words and gives none for allowed or unknown.
 */
#include "TarselMacCore/LocalServices/FirewallCheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace TarselMacCore {

namespace {

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 1 MiB (1 << 20 bytes); anything after that is ignored.
    return QString::fromUtf8(file.read(1 << 20));
}

// The value of a shell-style assignment ("KEY=value", "KEY=\"value\""), comments and blanks skipped.
std::optional<QString> assignment(const QString &text, const QString &key)
{
    std::optional<QString> value;
    // The search goes on after a match because a later assignment overrides an earlier one, as in
    // a shell: "ENABLED=no" followed by "ENABLED=yes" gives "yes". A space before the equals sign
    // keeps a line from matching.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'#') || !line.startsWith(key + u'='))
            continue;
        QString raw = line.mid(key.size() + 1).trimmed();
        // The length test keeps a lone quote, which is both first and last character, from being
        // taken for a quoted empty value.
        if (raw.size() >= 2 && (raw.front() == u'"' || raw.front() == u'\'') && raw.back() == raw.front())
            raw = raw.mid(1, raw.size() - 2);
        value = raw;
    }
    return value;
}

// "any", "8810", "8000:9000", "80,443,8800:8820".
bool portCovers(const QString &field, int port)
{
    if (field == QLatin1String("any"))
        return true;
    for (const QString &piece : field.split(u',', Qt::SkipEmptyParts)) {
        const QStringList range = piece.split(u':');
        bool okLow = false;
        bool okHigh = false;
        const int low = range.first().toInt(&okLow);
        // A single port is treated as a range whose ends are equal. For port 8810, "8000:9000"
        // gives 8000 and 9000 and matches; "8000:" has no readable upper end and is skipped.
        const int high = range.size() == 2 ? range.last().toInt(&okHigh) : low;
        if (range.size() == 2 && !okHigh)
            continue;
        if (okLow && range.size() <= 2 && low <= port && port <= high)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> FirewallStatus::message() const
{
    switch (verdict) {
    case Verdict::notAllowed:
        if (explicitlyBlocked)
            return QStringLiteral("The firewall (ufw) blocks ") + path +
                   QStringLiteral(", so your iPhone cannot reach the companion. Change that rule to allow "
                                  "incoming connections.");
        return QStringLiteral("The firewall (ufw) is on and does not show ") + path +
               QStringLiteral(
                   " allowed, so your iPhone may not reach the companion. Allow it, for example with "
                   "“sudo ufw allow ") +
               path.mid(path.indexOf(u' ') + 1) + QStringLiteral("”.");
    case Verdict::blockingAll:
        return QStringLiteral(
            "The firewall (ufw) blocks all incoming connections, so your iPhone cannot reach "
            "the companion.");
    case Verdict::allowed:
    case Verdict::unknown:
        break;
    }
    return std::nullopt;
}

std::optional<QString> FirewallStatus::settingsProgram()
{
    const QString gufw = QStandardPaths::findExecutable(QStringLiteral("gufw"));
    if (gufw.isEmpty())
        return std::nullopt;
    return gufw;
}

// None means that the key is absent; any value other than "yes", in whatever case, counts as off.
std::optional<bool> FirewallCheck::isEnabled(const QString &ufwConf)
{
    const std::optional<QString> value = assignment(ufwConf, QStringLiteral("ENABLED"));
    if (!value)
        return std::nullopt;
    return value->compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

QString FirewallCheck::inputPolicy(const QString &defaults)
{
    return assignment(defaults, QStringLiteral("DEFAULT_INPUT_POLICY")).value_or(QString()).toUpper();
}

// The first rule that fits decides, as ufw applies rules in order: an allow above a deny for the
// same port gives true. None means that no rule here speaks about the port.
std::optional<bool> FirewallCheck::ruleFor(const QString &rules, int port)
{
    static const QString marker = QStringLiteral("### tuple ###");
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &line : rules.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(marker))
            continue;
        // action protocol dport dst sport src [dapp sapp] direction
        const QStringList fields = trimmed.mid(marker.size()).split(spaces, Qt::SkipEmptyParts);
        // Seven fields are the least a rule can have without the two optional application names.
        // Because those may stand before the direction, the direction is taken from the end rather
        // than by a fixed index.
        if (fields.size() < 7)
            continue;
        const QString action = fields.at(0).toLower();
        const QString protocol = fields.at(1).toLower();
        const QString direction = fields.last().toLower();
        // Compared by prefix because an interface name may follow, as in "in_eth0". Actions are
        // compared the same way below, so "allow_log" counts as allow.
        if (!direction.startsWith(QLatin1String("in")))
            continue;
        if (protocol != QLatin1String("tcp") && protocol != QLatin1String("any"))
            continue;
        if (!portCovers(fields.at(2), port))
            continue;
        // A limit rule lets connections in up to a certain rate, so it counts as open.
        if (action.startsWith(QLatin1String("allow")) || action.startsWith(QLatin1String("limit")))
            return true;
        if (action.startsWith(QLatin1String("deny")) || action.startsWith(QLatin1String("reject")))
            return false;
    }
    return std::nullopt;
}

FirewallStatus FirewallCheck::status(int port) const
{
    const std::optional<QString> conf = readText(root + QStringLiteral("/ufw/ufw.conf"));
    if (!conf)
        return FirewallStatus::unknown();
    const std::optional<bool> enabled = isEnabled(*conf);
    // A configuration that was read but lacks the key is treated like a firewall that is off; only
    // an unreadable one gives unknown.
    if (!enabled || !*enabled)
        return FirewallStatus::allowed();
    // A missing defaults file gives an empty policy, which is not ACCEPT, so the rules are still
    // consulted.
    const QString policy = inputPolicy(readText(root + QStringLiteral("/default/ufw")).value_or(QString()));
    if (policy == QLatin1String("ACCEPT"))
        return FirewallStatus::allowed();
    const QString what = QStringLiteral("port %1/tcp").arg(port);
    // A rule found in the IPv4 file settles the verdict before the IPv6 file is opened. A file
    // that cannot be read is passed over.
    for (const char *file : {"/ufw/user.rules", "/ufw/user6.rules"}) {
        const std::optional<QString> rules = readText(root + QLatin1String(file));
        if (!rules)
            continue;
        if (const std::optional<bool> rule = ruleFor(*rules, port))
            return *rule ? FirewallStatus::allowed() : FirewallStatus::notAllowed(what, true);
    }
    // No rule was found, perhaps because the rule files could not be read. The false marks this as
    // not explicitly blocked, so message() says only that the phone may not get through.
    return FirewallStatus::notAllowed(what, false);
}

} // namespace TarselMacCore
