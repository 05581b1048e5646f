#pragma once

// Whether a test that finds a tool missing must fail rather than skip: under CI (CI=true), and on a machine
// where scripts/install-deps ran, which installs every tool the tests use and leaves
// .cache/install-deps.done in the checkout (tests/support/tools-must-be-present is the same rule for the
// shell wrappers).

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace TestSupport {

inline bool toolsMustBePresent()
{
    if (qEnvironmentVariable("CI") == QLatin1String("true"))
        return true;
    return QFileInfo::exists(QStringLiteral(TARSEL_SOURCE_DIR "/.cache/install-deps.done"));
}

} // namespace TestSupport
