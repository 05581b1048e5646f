#include "Platform/ChildProcess.h"

#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace Platform {

void endWithApplication(QProcess &process)
{
#ifdef Q_OS_LINUX
    const pid_t application = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([application] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The application may have ended before the line above: no signal would come then.
        if (::getppid() != application)
            ::_exit(1);
    });
#else
    Q_UNUSED(process);
#endif
}

} // namespace Platform
