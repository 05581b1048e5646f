#include "TarselMacCore/Transport/NetworkLogGuard.h"

#include <QLoggingCategory>

#include <cstring>
#include <mutex>

namespace TarselMacCore::NetworkLogGuard {

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

void filter(QLoggingCategory *category)
{
    // The earlier filter goes first because it may apply logging rules that turn debug output on
    // again.
    if (previousFilter)
        previousFilter(category);
    // Comparing ten characters makes this a prefix match, so "qt.network.ssl" is caught as well.
    if (std::strncmp(category->categoryName(), "qt.network", 10) == 0)
        category->setEnabled(QtDebugMsg, false);
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { previousFilter = QLoggingCategory::installFilter(filter); });
}

} // namespace TarselMacCore::NetworkLogGuard
