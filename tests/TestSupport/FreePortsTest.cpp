// Tests start programs on ports found free beforehand. Two such ports that turn out the same make the
// second program fail to listen, a failure that looks like the program's own.
#include "support/FreePorts.h"

#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Five hundred ports found one after the other and let go each time would hold a repeat in all but about
// one run in seven thousand; held until all are found they hold none.
TEST(FreePorts, areAllDifferentAndFreeOnceHandedOut)
{
    const QList<quint16> many = TestSupport::freePorts(500);
    ASSERT_EQ(many.size(), 500);
    EXPECT_EQ(QSet<quint16>(many.begin(), many.end()).size(), many.size()) << "a port was handed out twice";

    // A test's few ports are free to listen on once handed out.
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    for (const quint16 port : TestSupport::freePorts(3)) {
        auto listener = std::make_unique<QTcpServer>();
        EXPECT_TRUE(port != 0 && listener->listen(QHostAddress::LocalHost, port)) << port;
        listeners.push_back(std::move(listener));
    }
}
