#include "TarselMacCore/LocalServices/NativeServiceProcess.h"

#include "ZuzodozizOrir/Async/WakeUp.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace TarselMacCore {

namespace {

// One launched process. Its exit is noted when the process reports it; any number of waiters each wait on
// their own, woken by the exit or by their own time-out, whichever comes first.
class SystemNativeServiceChild final : public NativeServiceChild {
public:
    explicit SystemNativeServiceChild(std::unique_ptr<QProcess> process)
        : m_process(std::move(process))
        , m_exited(std::make_shared<bool>(false))
    {
        // In place before the process starts, so that no exit can be missed.
        QObject::connect(m_process.get(), &QProcess::finished, m_process.get(),
                         [exited = m_exited] { *exited = true; });
    }

    ~SystemNativeServiceChild() override
    {
        if (isRunning()) {
            // Letting go of a child does not end it: its process object goes once the process has ended.
            QProcess *process = m_process.release();
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        }
    }

    QProcess &process() { return *m_process; }
    void started() { m_pid = qint32(m_process->processId()); }

    qint32 processIdentifier() const override { return m_pid; }
    bool isRunning() const override { return !*m_exited && m_process->state() != QProcess::NotRunning; }
    void requestGracefulStop() override
    {
        if (isRunning())
            m_process->terminate();
    }
    void escalateStop() override
    {
        if (m_pid <= 0)
            return;
        if (isRunning())
            m_process->kill();
    }
    QCoro::Task<bool> waitForExit(double timeout) override
    {
        return waitIn(QPointer<QProcess>(m_process.get()), m_exited, timeout);
    }

private:
    static QCoro::Task<bool> waitIn(QPointer<QProcess> process, std::shared_ptr<bool> exited, double timeout)
    {
        const auto ended = [&] { return *exited || !process || process->state() == QProcess::NotRunning; };
        if (ended())
            co_return true;
        ZuzodozizOrir::WakeUp wake;
        wake.on(process.data(), &QProcess::finished);
        wake.after(std::chrono::milliseconds(qint64(std::ceil(std::max(timeout, 0.0) * 1000))));
        co_await std::move(wake);
        co_return ended();
    }

    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<bool> m_exited;
    qint32 m_pid = 0;
};

} // namespace

std::shared_ptr<NativeServiceChild>
SystemNativeServiceProcessFactory::launch(const NativeServiceLaunchSpec &planned)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(planned.executable);
    process->setArguments(planned.arguments);
    // The launch's map is the child's whole environment.
    QProcessEnvironment environment;
    for (auto it = planned.environment.cbegin(); it != planned.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    if (planned.workingDirectory)
        process->setWorkingDirectory(*planned.workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto child = std::make_shared<SystemNativeServiceChild>(std::move(process));
    child->process().start();
    if (!child->process().waitForStarted())
        throw std::runtime_error(child->process().errorString().toStdString());
    child->started();
    return child;
}

} // namespace TarselMacCore
