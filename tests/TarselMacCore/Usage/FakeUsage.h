#pragma once

// An in-memory stand-in for the usage contract: answers with the report the test set, or a queued failure.

#include "TarselMacCore/Routines/FakeRoutines.h"
#include "TarselMacCore/Usage/UsageTransport.h"

namespace UsageTest {

class FakeUsage final : public TarselMacCore::UsageTransport {
public:
    std::shared_ptr<RoutinesTest::FakeState> calls = std::make_shared<RoutinesTest::FakeState>();
    std::shared_ptr<TarselMacCore::UsageReport> report = std::make_shared<TarselMacCore::UsageReport>();

    QCoro::Task<TarselMacCore::UsageReport> usageReport() const override
    {
        return RoutinesTest::answer(calls, QStringLiteral("usage"), {}, {}, *report);
    }
};

} // namespace UsageTest
