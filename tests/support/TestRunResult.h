#pragma once

// What a test program's main returns. A program that CTest runs whole (a window test) would pass when some
// of its cases skipped, and the run would not say so: where the test asks for it
// (TARSEL_TEST_SKIP_EXIT_CODE, the code CTest reads as skipped), a run whose cases all passed or skipped,
// with at least one skipped, returns that code instead.

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace TestSupport {

inline int testRunResult(int result)
{
    if (result != 0)
        return result;
    bool valid = false;
    const int skipCode = qEnvironmentVariableIntValue("TARSEL_TEST_SKIP_EXIT_CODE", &valid);
    if (!valid || skipCode <= 0)
        return result;
    if (::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return skipCode;
    return result;
}

} // namespace TestSupport
