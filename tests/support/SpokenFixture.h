#pragma once

// Speech for the tests of the real recogniser: sentences in flite's awb voice (the voice this computer's
// model recognises word for word for the fixture sentences), and a writer that plays them into the
// microphone of tests/support/with-test-audio at the pace of a person talking.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

namespace TestSupport {

// Whether flite and sox are installed, so a spoken fixture can be made.
inline bool canSpeakFixtures()
{
    return !QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

// 16 kHz mono signed 16-bit samples of `sentence` in flite's awb voice, followed by `silenceMs` of silence;
// empty when flite or sox is missing or fails.
inline QByteArray spokenByFlite(const QString &sentence, int silenceMs = 500)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString wav = dir.filePath(QStringLiteral("s.wav")), raw = dir.filePath(QStringLiteral("s.raw"));
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("awb"),
                                          QStringLiteral("-t"), sentence, QStringLiteral("-o"), wav});
    if (!flite.waitForFinished(20000) || flite.exitStatus() != QProcess::NormalExit || flite.exitCode() != 0)
        return {};
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
               QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
               QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw});
    if (!sox.waitForFinished(20000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray speech = file.readAll();
    if (speech.isEmpty())
        return {};
    const qsizetype silence = qsizetype(silenceMs) * 16000 / 1000 * 2;
    return speech + QByteArray(silence, '\0');
}

// The test microphone's pipe (set by tests/support/with-test-audio), or empty outside it.
inline QString testMicrophonePipe()
{
    return qEnvironmentVariable("TARSEL_TEST_MIC_FIFO");
}

// Plays samples into the test microphone on a thread of its own, a tenth of a second every tenth of a
// second after `delayMs`, as a microphone would hear a person. Joined when it goes.
class MicrophonePlayer {
public:
    MicrophonePlayer() = default;
    MicrophonePlayer(const MicrophonePlayer &) = delete;
    MicrophonePlayer &operator=(const MicrophonePlayer &) = delete;
    ~MicrophonePlayer() { wait(); }

    void play(QByteArray samples, int delayMs = 0, QString pipe = testMicrophonePipe())
    {
        wait();
        m_done = false;
        m_thread = std::thread([this, samples = std::move(samples), delayMs, pipe = std::move(pipe)] {
            QThread::msleep(delayMs);
            QFile fifo(pipe);
            if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                for (qsizetype at = 0; at < samples.size(); at += 3200) {
                    fifo.write(samples.mid(at, 3200));
                    QThread::msleep(100);
                }
            }
            m_done = true;
        });
    }
    // Whether the last samples have been written.
    bool done() const { return m_done; }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{true};
};

} // namespace TestSupport
