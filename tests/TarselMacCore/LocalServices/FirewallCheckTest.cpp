/*
 * Checks how a firewall verdict for one TCP port is derived from ufw's configuration files, and
 * what advice each verdict gives the user. The first test lays out a small copy of ufw's files in
 * a temporary folder for each table row, points FirewallCheck at that folder and compares the
 * status for port 8810. The rule constants feed that table, and a null entry in a row means the
 * file is not created. The second test needs no files: it builds the statuses directly and
 * compares their messages.
 */
#include "TarselMacCore/LocalServices/FirewallCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The firewall's verdict for the companion port, read from ufw's files as Debian's ufw package writes them.

namespace {

using namespace TarselMacCore;

// ufw's own lines for "ufw allow 8810/tcp", "ufw deny 8810", a range and a rule for another port.
constexpr auto allowRule = "### tuple ### allow tcp 8810 0.0.0.0/0 any 0.0.0.0/0 in\n"
                           "-A ufw-user-input -p tcp --dport 8810 -j ACCEPT\n";
// The protocol here is "any", which has to count as covering tcp.
constexpr auto denyRule = "### tuple ### deny any 8810 0.0.0.0/0 any 0.0.0.0/0 in\n"
                          "-A ufw-user-input -p tcp --dport 8810 -j DROP\n";
// 8810 lies between 8800 and 8820, so the range covers it. There is no "-A" line, so the verdict
// has to come from the tuple line alone.
constexpr auto rangeRule = "### tuple ### allow tcp 8800:8820 0.0.0.0/0 any 0.0.0.0/0 in\n";
constexpr auto listRejectRule = "### tuple ### reject_log tcp 80,8810 0.0.0.0/0 any 0.0.0.0/0 in\n";
// Each tuple misses in one respect: port 22, protocol udp, direction out, and 18810, which merely
// contains the digits 8810 and would match a plain text search.
constexpr auto otherRules = "*filter\n:ufw-user-input - [0:0]\n"
                            "### tuple ### allow tcp 22 0.0.0.0/0 any 0.0.0.0/0 in\n"
                            "### tuple ### allow udp 8810 0.0.0.0/0 any 0.0.0.0/0 in\n"
                            "### tuple ### deny tcp 8810 0.0.0.0/0 any 0.0.0.0/0 out\n"
                            "### tuple ### allow tcp 18810 0.0.0.0/0 any 0.0.0.0/0 in\n"
                            "COMMIT\n";

void write(const QString &path, const char *content)
{
    // Opening a QFile for writing creates the file but not its parent folders, and a new temporary
    // root has none.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(FirewallCheck, readsUfwsFilesForTheCompanionPort)
{
    const FirewallStatus silent = FirewallStatus::notAllowed(u"port 8810/tcp"_qs, false);
    const FirewallStatus blocked = FirewallStatus::notAllowed(u"port 8810/tcp"_qs, true);
    struct Case {
        const char *name;
        const char *conf; // nullptr: no ufw.conf
        const char *defaults;
        const char *rules;
        const char *rules6;
        FirewallStatus expected;
    };
    const char *on = "# comment\nENABLED=yes\nLOGLEVEL=low\n";
    const char *drop = "IPV6=yes\nDEFAULT_INPUT_POLICY=\"DROP\"\n";
    const Case cases[] = {
        {"no ufw", nullptr, drop, allowRule, nullptr, FirewallStatus::unknown()},
        {"ufw disabled", "ENABLED=no\n", drop, denyRule, nullptr, FirewallStatus::allowed()},
        {"input policy ACCEPT", on, "DEFAULT_INPUT_POLICY=\"ACCEPT\"\n", denyRule, nullptr,
         FirewallStatus::allowed()},
        {"an allow rule", on, drop, allowRule, nullptr, FirewallStatus::allowed()},
        {"a range that covers it", on, "DEFAULT_INPUT_POLICY=\"REJECT\"\n", rangeRule, nullptr,
         FirewallStatus::allowed()},
        {"a deny rule", on, drop, denyRule, nullptr, blocked},
        {"a logged reject in a list", on, drop, listRejectRule, nullptr, blocked},
        {"the first rule that covers it decides", on, drop,
         "### tuple ### deny tcp 8810 0.0.0.0/0 any 10.0.0.0/8 in\n### tuple ### allow tcp 8810 0.0.0.0/0 "
         "any "
         "0.0.0.0/0 in\n",
         nullptr, blocked},
        {"rules for other ports, protocols and directions", on, drop, otherRules, nullptr, silent},
        {"an IPv6 rule when the IPv4 rules are silent", on, drop, otherRules, allowRule,
         FirewallStatus::allowed()},
        {"no rules file to read", on, drop, nullptr, nullptr, silent},
    };
    for (const Case &c : cases) {
        // A new root for each row keeps files of an earlier row, such as its ufw.conf, from
        // changing the verdict of a later one.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        if (c.conf)
            write(root.filePath(u"ufw/ufw.conf"_qs), c.conf);
        write(root.filePath(u"default/ufw"_qs), c.defaults);
        if (c.rules)
            write(root.filePath(u"ufw/user.rules"_qs), c.rules);
        if (c.rules6)
            write(root.filePath(u"ufw/user6.rules"_qs), c.rules6);
        EXPECT_EQ(FirewallCheck{root.path()}.status(8810), c.expected) << c.name;
    }
}

TEST(FirewallCheck, adviseOnlyForTheBadVerdicts)
{
    EXPECT_EQ(
        FirewallStatus::notAllowed(u"port 8810/tcp"_qs, false).message(),
        u"The firewall (ufw) is on and does not show port 8810/tcp allowed, so your iPhone may not reach "
        "the companion. Allow it, for example with “sudo ufw allow 8810/tcp”."_qs);
    EXPECT_EQ(
        FirewallStatus::notAllowed(u"port 8810/tcp"_qs, true).message(),
        u"The firewall (ufw) blocks port 8810/tcp, so your iPhone cannot reach the companion. Change that "
        "rule to allow incoming connections."_qs);
    // Neither verdict has a message, so a caller must handle an empty optional.
    EXPECT_EQ(FirewallStatus::allowed().message(), std::nullopt);
    EXPECT_EQ(FirewallStatus::unknown().message(), std::nullopt);
}

} // namespace
