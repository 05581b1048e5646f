// Qt's network debug output (which can print headers, and with them the session cookie) stays off
// once a session exists, whatever the logging rules ask for.
#include "TarselMacCore/Transport/HttpSession.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

namespace {

TEST(NetworkLogGuard, QtNetworkDebugStaysOff)
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.network.*.debug=true\ncom.tarsel.*.debug=true"));
    TarselMacCore::HttpSession session;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.network.*.debug=true\ncom.tarsel.*.debug=true"));

    QLoggingCategory access("qt.network.access");
    QLoggingCategory http2("qt.network.http2");
    EXPECT_FALSE(access.isDebugEnabled());
    EXPECT_FALSE(http2.isDebugEnabled());
    EXPECT_TRUE(access.isWarningEnabled());
    QLoggingCategory ours("com.tarsel.mac.transport.test");
    EXPECT_TRUE(ours.isDebugEnabled()); // other categories still follow the rules
    QLoggingCategory::setFilterRules(QString());
}

} // namespace
