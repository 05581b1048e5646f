#pragma once

#include "Platform/SpeechOutput.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace TestSupport {

// A voice that speaks nothing: it notes each text and each stop, and finishes the text being spoken
// when the test says so. A completion dropped by a later speak is never called, as the real voice does.
class FakeSpeechOutput final : public Platform::SpeechOutput {
public:
    struct Log {
        QStringList said; // texts, and "<stop>" for each stop
        Completion pending;
        QString speaking;
    };

    explicit FakeSpeechOutput(std::shared_ptr<Log> log = std::make_shared<Log>())
        : m_log(std::move(log))
    {
    }
    void speak(const QString &text, Completion onFinish) override
    {
        m_log->said << text;
        m_log->speaking = text;
        m_log->pending = std::move(onFinish);
    }
    void stop() override
    {
        m_log->said << QStringLiteral("<stop>");
        m_log->speaking.clear();
        if (Completion done = std::exchange(m_log->pending, {}))
            done();
    }
    const std::shared_ptr<Log> &log() const { return m_log; }

    // The text being spoken reached its end.
    static void finish(Log &log)
    {
        log.speaking.clear();
        if (Completion done = std::exchange(log.pending, {}))
            done();
    }

private:
    std::shared_ptr<Log> m_log;
};

} // namespace TestSupport
