#pragma once

// The body both test mains share once their platform is chosen: the application object, GoogleTest, then
// the end a forked case takes (ForkServer.h). The application object is gone before that end, so its own
// teardown runs in every case.

#include "ForkServer.h"
#include "TestRunResult.h"

#include <QString>
#include <gtest/gtest.h>

namespace TestSupport {

template <typename Application> int runTestProgram(int &argc, char **argv)
{
    int result = 0;
    {
        Application application(argc, argv);
        Application::setOrganizationName(QStringLiteral("com.tarsel.tests"));
        Application::setApplicationName(QStringLiteral("TarselTests"));
        ::testing::InitGoogleTest(&argc, argv);
        result = testRunResult(RUN_ALL_TESTS());
    }
    return finishCase(result);
}

} // namespace TestSupport
