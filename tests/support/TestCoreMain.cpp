// The main of the core modules' tests: a QCoreApplication (an event loop for tasks and the loopback
// server, no GUI), then GoogleTest.
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include "CrashTrace.h"
#include "TestRunResult.h"

int main(int argc, char **argv)
{
    TestSupport::traceCrashes();
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("com.tarsel.tests"));
    QCoreApplication::setApplicationName(QStringLiteral("TarselTests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Objects handed to deleteLater by the last test (a transport's network manager, whose worker thread
    // still runs) go now, while the application exists: left for the process's exit, their threads met an
    // application already torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TestSupport::testRunResult(result);
}
