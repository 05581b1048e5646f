#pragma once

class QProcess;

namespace Platform {

// Makes a child that serves only this application (its local server, companion, computer bridge) end
// with the application, also when the application crashes or is killed: a child left behind would keep
// its port and data folder, and the next start would find them taken. On Linux the kernel sends the child
// SIGTERM when the application ends; elsewhere this does nothing. Call before the process is started, from
// the thread that lives as long as the application (the signal follows the thread that started it).
void endWithApplication(QProcess &process);

} // namespace Platform
