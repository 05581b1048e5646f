// A program that CTest runs whole (a window test) reports a skipped case as a skip, not as a pass: the test
// mains return the code the test names in TARSEL_TEST_SKIP_EXIT_CODE when a case skipped and none failed.
// The cases below run this very program again on helper cases that are disabled in ordinary runs.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

struct HelperRun {
    const char *filter;
    QString skipCode; // empty: not set
    int expectedExit;
};

int runHelper(const HelperRun &run)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TARSEL_TEST_SKIP_EXIT_CODE"));
    if (!run.skipCode.isEmpty())
        environment.insert(QStringLiteral("TARSEL_TEST_SKIP_EXIT_CODE"), run.skipCode);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + QLatin1String(run.filter)});
    if (!child.waitForFinished(60000))
        return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}

} // namespace

TEST(TestRunResult, ASkippedCaseIsReportedWithTheCodeTheTestNames)
{
    const HelperRun runs[] = {
        // A skip among passes: the code asked for.
        {"TestRunResultHelper.DISABLED_Passes:TestRunResultHelper.DISABLED_Skips", QStringLiteral("77"), 77},
        // Nothing asked for: a skip is a pass, as GoogleTest has it.
        {"TestRunResultHelper.DISABLED_Passes:TestRunResultHelper.DISABLED_Skips", QString(), 0},
        // Nothing skipped: a pass stays a pass.
        {"TestRunResultHelper.DISABLED_Passes", QStringLiteral("77"), 0},
        // A failure is never turned into a skip.
        {"TestRunResultHelper.DISABLED_Fails:TestRunResultHelper.DISABLED_Skips", QStringLiteral("77"), 1},
    };
    for (const HelperRun &run : runs)
        EXPECT_EQ(runHelper(run), run.expectedExit)
            << run.filter << " with TARSEL_TEST_SKIP_EXIT_CODE=" << run.skipCode.toStdString();
}

// The helper cases: run only by the test above.
TEST(TestRunResultHelper, DISABLED_Passes)
{
    SUCCEED();
}

TEST(TestRunResultHelper, DISABLED_Skips)
{
    GTEST_SKIP() << "a helper case that skips";
}

TEST(TestRunResultHelper, DISABLED_Fails)
{
    ADD_FAILURE() << "a helper case that fails";
}
