#pragma once

#include "TarselMacCore/Voice/Dictation.h"

#include <QStringList>

#include <memory>

namespace TarselMac::Testing {

// A call's listener that hears what the test says: it notes each start ("start 1200 on-device") and stop,
// and hands the test's words and failures to the call as the dictation would.
class FakeCallListener final : public TarselMacCore::CallListener {
public:
    struct Log {
        QStringList calls;
        EventHandler onEvent;
        bool listening = false;
        void hear(const TarselMacCore::DictationEvent &event)
        {
            if (onEvent)
                onEvent(event);
        }
    };

    explicit FakeCallListener(std::shared_ptr<Log> log = std::make_shared<Log>())
        : m_log(std::move(log))
    {
    }
    ~FakeCallListener() override { m_log->listening = false; }
    void setOnEvent(EventHandler handler) override { m_log->onEvent = std::move(handler); }
    void start(std::optional<int> endpointMs, bool onDeviceOnly) override
    {
        m_log->listening = true;
        m_log->calls << QStringLiteral("start %1%2")
                            .arg(endpointMs.value_or(0))
                            .arg(onDeviceOnly ? QStringLiteral(" on-device") : QString());
    }
    void stop() override
    {
        m_log->listening = false;
        m_log->calls << QStringLiteral("stop");
    }

private:
    std::shared_ptr<Log> m_log;
};

} // namespace TarselMac::Testing
