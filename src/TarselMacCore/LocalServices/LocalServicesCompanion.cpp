// The companion child of LocalServices: its start and stop, its preferences and keep-awake lock, its
// control API and status polling, pairing invitations and device access, and following the account server.
#include "TarselMacCore/LocalServices/LocalServices.h"

#include "Platform/PlatformWords.h"
#include "Platform/SleepInhibitor.h"
#include "TarselMacCore/Accounts/NativeMigrationPayload.h"
#include "TarselMacCore/Companion/CompanionPairingProofTransport.h"
#include "TarselMacCore/Companion/PairingProofClient.h"
#include "TarselMacCore/LocalServices/CompanionControl.h"
#include "TarselMacCore/LocalServices/CompanionPreferences.h"
#include "TarselMacCore/LocalServices/PairingInviteQueue.h"
#include "TarselMacCore/Transport/TransportCore.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <system_error>

namespace TarselMacCore {

namespace {

const auto notResponding = QStringLiteral("The companion is not responding.");
const auto verifyMessage =
    QStringLiteral("Tarsel could not verify this account for pairing. Sign in again and try once more.");
const auto cancelUnconfirmed = QStringLiteral(
    "Couldn't confirm that the pairing invitation was canceled. It may remain available until it expires.");

// A process that is still launching counts as running too, since QProcess leaves NotRunning as
// soon as it is started. A null pointer, or one whose process object has been deleted, counts as
// not running.
bool isRunning(const QPointer<QProcess> &process)
{
    return process && process->state() != QProcess::NotRunning;
}

// 64 lower hexadecimal digits from the system's random source.
QString newControlToken()
{
    // Eight words of 32 bits are 32 bytes, and each byte becomes two digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

bool isFingerprint(const std::optional<QString> &text)
{
    // The pattern is anchored at both ends, so one digit too many, a capital letter or a colon
    // between bytes makes the text fail. The expression is static and compiled once.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[a-f0-9]{64}"_qs));
    return text && pattern.match(*text).hasMatch();
}

// Sets a published value: true when it changed.
template <typename T> bool replace(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

// Sets up the companion's part of the object without starting a process. The saved wish to run it
// is merely loaded here; resumeCompanionIfWanted acts on it later.
void LocalServices::constructCompanion()
{
    m_pairingQueue = new PairingInviteQueue(this);
    m_pollTimer = new QTimer(this);
    // Single shot, because pollOnce starts the timer again after its answer has come. A slow
    // companion therefore can't have timed polls piling up on it.
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        auto poll = pollOnce(m_poll);
        // Dropping the task does not cancel it: a QCoro coroutine runs by itself until it ends,
        // and pollOnce guards itself against the object going away.
        Q_UNUSED(poll);
    });
    // A lock handed in through the options is used as it is. Without one, syncKeepAwake makes its
    // own the first time it is needed.
    m_keepAwakeLock = m_options.keepAwake;
    if (m_layout) {
        const CompanionPreferences saved = CompanionPreferences::read(
            QDir(m_layout->userData).filePath(QLatin1String(CompanionPreferences::fileName)));
        m_companionWanted = saved.enabled;
        m_keepAwake = saved.keepAwake;
    }
}

std::optional<qint64> LocalServices::companionProcessId() const
{
    if (!isRunning(m_companionProcess))
        return std::nullopt;
    return m_companionProcess->processId();
}

void LocalServices::setCompanion(LocalServicePhase phase)
{
    if (replace(m_companion, std::move(phase)))
        Q_EMIT companionChanged();
}

void LocalServices::setCompanionStatus(std::optional<CompanionStatus> status)
{
    if (replace(m_companionStatus, std::move(status)))
        Q_EMIT companionChanged();
}

void LocalServices::setCompanionError(std::optional<QString> text)
{
    if (replace(m_companionError, std::move(text)))
        Q_EMIT companionChanged();
}

void LocalServices::setPairingError(std::optional<QString> text)
{
    if (replace(m_pairingError, std::move(text)))
        Q_EMIT companionChanged();
}

void LocalServices::setDeviceChangeError(std::optional<QString> text)
{
    if (replace(m_deviceChangeError, std::move(text)))
        Q_EMIT companionChanged();
}

void LocalServices::setCompanionUpstreamOrigin(std::optional<QString> origin)
{
    if (replace(m_companionUpstreamOrigin, std::move(origin)))
        Q_EMIT companionChanged();
}

// ---- Preferences and keep-awake ----

void LocalServices::setKeepAwake(bool keepAwake)
{
    const bool changed = m_keepAwake != keepAwake;
    m_keepAwake = keepAwake;
    savePreferences();
    syncKeepAwake();
    if (changed)
        Q_EMIT companionChanged();
}

void LocalServices::savePreferences()
{
    // Without a layout there is no data folder to write to, so the preferences last only as long
    // as this object.
    if (!m_layout)
        return;
    // Both values are written together each time, so set the members before calling this; a caller
    // that changes one keeps the other as it stands in memory.
    const CompanionPreferences preferences{m_companionWanted, m_keepAwake};
    try {
        CompanionPreferences::writePrivate(
            preferences.encode(),
            QDir(m_layout->userData).filePath(QLatin1String(CompanionPreferences::fileName)));
    } catch (const std::system_error &error) {
        // A failed write is logged and goes no further: the new values stay in force in memory,
        // and the start or stop that asked for the save carries on.
        m_log(QStringLiteral("could not safely save companion preferences: ") +
              QString::fromLocal8Bit(error.code().message()));
    }
}

// Works out the lock from two inputs, the setting and the presence of a companion process. Call it
// after either changes; the start, stop and termination paths below do so once they have set or
// cleared m_companionProcess.
void LocalServices::syncKeepAwake()
{
    const bool wanted = m_keepAwake && m_companionProcess;
    // Created on first need and then kept, so that later changes go through setWanted on the same
    // lock.
    if (wanted && !m_keepAwakeLock)
        m_keepAwakeLock = std::make_shared<Platform::SleepInhibitor>(m_log);
    if (m_keepAwakeLock)
        m_keepAwakeLock->setWanted(wanted);
}

// ---- Control API and polling ----

CompanionControl LocalServices::companionControl()
{
    // Built anew for each request, so that it carries the token of the companion spawned last. A
    // control object kept across a restart would go on using the old token.
    return CompanionControl{network(), m_options.companionControlPort, m_companionControlToken};
}

// Reads the status once and publishes it. Polling, pairing and device changes all come through
// here, so several reads can be under way together; each takes a number to keep their answers in
// order.
QCoro::Task<> LocalServices::refreshCompanion()
{
    QPointer<LocalServices> self(this);
    if (!m_companionProcess) {
        setCompanionStatus(std::nullopt);
        co_return;
    }
    // Say read 5 leaves, then read 6, and 6 answers first: m_publishedStatusRead becomes 6, and
    // when 5 arrives it is dropped because 5 < 6.
    const quint64 read = ++m_statusReads;
    try {
        auto fetch = companionControl().fetchStatus();
        CompanionStatus status = co_await std::move(fetch);
        // A read that left before a pairing change can answer after the read that followed the change.
        if (!self || read < self->m_publishedStatusRead || !self->m_companionProcess)
            co_return;
        self->m_publishedStatusRead = read;
        self->setCompanionStatus(std::move(status));
        self->setCompanionError(std::nullopt);
        // A status that has just gained an invitation shortens a long wait already under way.
        const auto wait =
            CompanionControl::pollWait(self->m_companionStatus, self->m_options.companionPollInterval,
                                       self->m_options.companionPairingPollInterval);
        // The timer is inactive while a timed poll is itself waiting for this refresh, and then
        // pollOnce sets the next wait. Otherwise the wait can only get shorter: with 8 s left and
        // a wait of 2 s it restarts at 2 s, with 1 s left it is left alone.
        if (self->m_pollTimer->isActive() && self->m_pollTimer->remainingTimeAsDuration() > wait)
            self->m_pollTimer->start(wait);
    } catch (const std::exception &) {
        if (self)
            self->setCompanionError(notResponding);
    }
}

// Begins a new polling run. The raised number disowns a poll still waiting for its answer from an
// earlier run, so that it can't set the timer for this one.
void LocalServices::startPolling()
{
    ++m_poll;
    m_pollTimer->start(CompanionControl::pollWait(m_companionStatus, m_options.companionPollInterval,
                                                  m_options.companionPairingPollInterval));
}

void LocalServices::cancelPolling()
{
    // Stopping the timer is not enough, since a poll may have fired already and be waiting for its
    // answer. The new number keeps that poll from starting the timer again.
    ++m_poll;
    if (m_pollTimer)
        m_pollTimer->stop();
}

// One step of the polling loop. Its number is compared after the wait, so the loop goes on only if
// neither startPolling nor cancelPolling ran meanwhile. A failed read does not end the loop,
// because refreshCompanion turns the failure into an error text.
QCoro::Task<> LocalServices::pollOnce(quint64 poll)
{
    QPointer<LocalServices> self(this);
    auto refresh = refreshCompanion();
    co_await std::move(refresh);
    // The wait is chosen afresh from the latest status: short while an invitation is open.
    if (self && self->m_poll == poll)
        self->m_pollTimer->start(CompanionControl::pollWait(self->m_companionStatus,
                                                            self->m_options.companionPollInterval,
                                                            self->m_options.companionPairingPollInterval));
}

// ---- Start and stop ----

QCoro::Task<> LocalServices::startCompanion()
{
    auto start = startCompanion(false);
    co_await std::move(start);
}

QCoro::Task<> LocalServices::setCompanionEnabled(bool enabled)
{
    if (enabled) {
        auto start = startCompanion(false);
        co_await std::move(start);
    } else {
        auto stop = stopCompanion();
        co_await std::move(stop);
    }
}

QCoro::Task<> LocalServices::applyMigratedCompanionPreferences(NativeMigrationPreferences preferences)
{
    // Both values are set before the save, so that the file gets the migrated pair. The start or
    // stop below then saves again with the same wish.
    m_companionWanted = preferences.companionEnabled;
    m_keepAwake = preferences.keepAwake;
    savePreferences();
    syncKeepAwake();
    Q_EMIT companionChanged();
    if (preferences.companionEnabled) {
        auto start = startCompanion(false);
        co_await std::move(start);
    } else {
        auto stop = stopCompanion();
        co_await std::move(stop);
    }
}

QCoro::Task<> LocalServices::resumeCompanionIfWanted()
{
    if (!m_companionWanted)
        co_return;
    auto start = startCompanion(false);
    co_await std::move(start);
}

// Starts the companion and waits until it answers with its own process id, or reports why it did
// not. Pass true only from code that holds the service transition itself, as
// reconcileCompanionUpstream does; with false, a start during a transition is recorded as a wish
// and left.
QCoro::Task<> LocalServices::startCompanion(bool allowingServiceTransition)
{
    QPointer<LocalServices> self(this);
    if (m_isStoppingAll)
        co_return;
    if (m_isServiceTransitionInProgress && !allowingServiceTransition) {
        // The running transition decides about the companion once it ends.
        ++m_companionLifecycleGeneration;
        m_companionWanted = true;
        savePreferences();
        co_return;
    }
    // Tells a stop under way that it has been countermanded. If that stop holds number 7, this
    // makes it 8; when the stop ends it sees that 8 differs from 7 and that the companion is
    // wanted, and starts it. Without the step it would take its own number as the latest.
    if (!m_companionWanted)
        ++m_companionLifecycleGeneration;
    m_companionWanted = true;
    savePreferences();

    if (m_isCompanionStopping) {
        if (!allowingServiceTransition)
            co_return; // the stop starts the companion when it ends
        // A caller holding the transition needs the companion started before it goes on, so it
        // waits for the stop here, looking every 50 ms.
        while (self && self->m_isCompanionStopping && !self->m_isStoppingAll)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (!self || self->m_isStoppingAll || !self->m_companionWanted)
            co_return;
        // Starts over from the top, since the process, the server and the flags may all have
        // changed during the wait.
        auto again = self->startCompanion(true);
        co_await std::move(again);
        co_return;
    }

    // This check comes before a new generation is taken, so asking again for a companion that is
    // already wanted and still getting ready does not overtake the start that waits for it. An
    // ended process left behind by an unconfirmed stop is released here.
    if (m_companionProcess) {
        if (isRunning(m_companionProcess))
            co_return;
        m_companionProcess->deleteLater();
        m_companionProcess = nullptr;
    }

    // From here on this start owns the companion. Every later start or stop takes a new number,
    // and `overtaken` must be asked after each wait before any member is touched: it also reports
    // that the object itself is gone.
    const quint64 generation = ++m_companionLifecycleGeneration;
    const quint64 lifecycle = m_lifecycleGeneration;
    const auto overtaken = [&] {
        return !self || self->m_companionLifecycleGeneration != generation ||
               self->m_lifecycleGeneration != lifecycle || self->m_isStoppingAll;
    };

    // The checks that follow leave m_companionWanted set and saved. A start refused for want of a
    // layout, a server or the companion's entry file can thus be taken up again by
    // resumeCompanionIfWanted.
    if (!m_layout) {
        setCompanionError(m_discovery && m_discovery->issue
                              ? m_discovery->issue->message()
                              : QStringLiteral("Tarsel could not find its Node runtime or server files."));
        co_return;
    }
    if (!m_server.is(LocalServicePhase::Kind::running)) {
        setCompanionError(QStringLiteral("Start the local server first."));
        co_return;
    }
    if (!QFileInfo(m_layout->companionEntry).isFile()) {
        setCompanionError(QStringLiteral("The companion is missing from this build."));
        co_return;
    }
    setCompanionError(std::nullopt);
    setCompanion(LocalServicePhase::starting());
    // Copied because followAccountServer can replace the member during the waits below.
    // Environment, credential line and m_spawnedCompanionUpstream must all describe the same
    // upstream, or reconcileCompanionUpstream would compare against one that this process was not
    // given.
    const std::optional<CompanionUpstream> upstream = m_companionUpstream;

    // The server's port is the one it is actually running on, which is why the server has to be
    // running first.
    QMap<QString, QString> environment = m_options.environment;
    environment.insert(QStringLiteral("ZUV_PORT"), QString::number(m_server.port));
    environment.insert(QStringLiteral("ZUV_COMPANION_PORT"), QString::number(m_options.companionPort));
    environment.insert(QStringLiteral("ZUV_CONTROL_PORT"), QString::number(m_options.companionControlPort));
    environment.insert(QStringLiteral("ZUV_COMPANION_DIR"), m_layout->companionData);
    // Only this user's processes can read another process's environment: the token stays between the
    // application and its companion.
    const QString token = newControlToken();
    environment.insert(QStringLiteral("ZUV_CONTROL_TOKEN"), token);
    if (upstream)
        environment.insert(QStringLiteral("TARSEL_COMPANION_UPSTREAM"), upstream->origin);
    else
        environment.remove(QStringLiteral("TARSEL_COMPANION_UPSTREAM"));
    // The credentials travel apart from the environment, as a line handed to spawn; the
    // environment gets the origin alone.
    const std::optional<QByteArray> line = companionUpstreamCredentialLine(upstream);

    const QPointer<QProcess> process =
        spawn(m_layout->companionEntry, environment, QStringLiteral("companion"), {}, line);
    if (!process) {
        setCompanion(LocalServicePhase::failed(QStringLiteral("The companion could not be launched.")));
        co_return;
    }
    // Stored after the launch succeeded and before the first request below, since companionControl
    // reads the token from this member.
    m_companionControlToken = token;
    m_spawnedCompanionUpstream = upstream;
    // Sets m_companionProcess, so it must come before syncKeepAwake, which looks at that member.
    observeCompanionTermination(process);
    syncKeepAwake();
    const qint64 pid = process->processId();
    const QString port = QString::number(m_options.companionControlPort);

    // Each round asks once and pauses if there was no answer. With 40 attempts and a pause of 250
    // ms, the pauses alone add up to 10 s, and the time the requests take comes on top.
    for (int round = 0; round < m_options.companionReadinessAttempts; ++round) {
        if (overtaken())
            co_return;
        if (isRunning(process)) {
            std::optional<CompanionStatus> status;
            try {
                auto fetch = companionControl().fetchStatus();
                status = co_await std::move(fetch);
            } catch (const std::exception &) {
                // A refused connection is normal while the companion is still opening its port, so
                // a failure means no answer yet and is not shown.
                status.reset();
            }
            if (!status) {
                co_await QCoro::sleepFor(m_options.companionReadinessPause);
                continue;
            }
            if (overtaken() || self->m_companionProcess != process)
                co_return;
            // Ours ended while the answer was on its way: the branch below says why.
            if (!isRunning(process)) {
                // Gives the round back so that the ended process is looked at once more. In round
                // 39 of 40 the counter drops to 38, the loop raises it to 39 and the branch for an
                // ended process runs; without this the loop would finish and report a timeout
                // instead.
                --round;
                continue;
            }
            // An answer alone proves nothing, because an older companion may hold the control
            // port. The process id shows whether the child just spawned is the one that replied.
            if (status->pid == pid) {
                setCompanion(LocalServicePhase::running(LocalServices::companionPort));
                // From this point the termination handler treats the end of this process as an
                // ordinary stop and clears up after it. Before it, that work belongs to this
                // method.
                m_readyCompanionProcess = process;
                setCompanionStatus(status);
                setCompanionUpstreamOrigin(upstream ? std::optional(upstream->origin) : std::nullopt);
                m_companionWanted = true;
                savePreferences();
                syncKeepAwake();
                startPolling();
                co_return;
            }
            // Another companion answers on the control port.
            auto stop = terminate(process);
            const bool stopped = co_await std::move(stop);
            if (overtaken())
                co_return;
            // If the process did not stop, the pointer is kept on purpose: the next start finds it
            // running and returns, so no second companion is spawned beside it.
            if (stopped && self->m_companionProcess == process) {
                self->m_companionProcess->deleteLater();
                self->m_companionProcess = nullptr;
            }
            setCompanion(LocalServicePhase::failed(
                stopped ? QStringLiteral("Port ") + port +
                              QStringLiteral(
                                  " is already used by another companion (pid %1). Quit it and try again.")
                                  .arg(status->pid)
                        : QStringLiteral("The unready companion could not be stopped. Tarsel will not start "
                                         "another companion until this process exits.")));
            syncKeepAwake();
            co_return;
        }
        // Ours ended before it was ready: whoever answers now is another companion.
        std::optional<CompanionStatus> status;
        // Asked once more just to choose the message: an answer now points to a port conflict,
        // silence to a companion that failed by itself.
        try {
            auto fetch = companionControl().fetchStatus();
            status = co_await std::move(fetch);
        } catch (const std::exception &) {
            status.reset();
        }
        if (overtaken() || self->m_companionProcess != process)
            co_return;
        // The termination handler leaves an unready process in place, so it is released here.
        self->m_companionProcess->deleteLater();
        self->m_companionProcess = nullptr;
        setCompanion(LocalServicePhase::failed(
            status ? QStringLiteral("Port ") + port +
                         QStringLiteral(" is already used by another companion (pid %1).").arg(status->pid)
                   : QStringLiteral(
                         "The companion could not start — check the log for [LocalServices] lines.")));
        syncKeepAwake();
        co_return;
    }
    // All rounds are used up without an answer. As above, the process is released only if it has
    // stopped, and kept as a bar to further starts if not.
    if (overtaken())
        co_return;
    auto stop = terminate(process);
    const bool stopped = co_await std::move(stop);
    if (overtaken())
        co_return;
    if (stopped && self->m_companionProcess == process) {
        self->m_companionProcess->deleteLater();
        self->m_companionProcess = nullptr;
    }
    setCompanion(LocalServicePhase::failed(
        stopped
            ? QStringLiteral("The companion did not come up in time.")
            : QStringLiteral("The companion did not come up in time and could not be stopped. Tarsel will "
                             "not start another companion until this process exits.")));
    syncKeepAwake();
}

// Takes the process as the current companion and watches for its end. The start and stop methods
// also release processes, so both sides compare pointers first and whoever comes second finds
// nothing left to do.
void LocalServices::observeCompanionTermination(QProcess *process)
{
    m_companionProcess = process;
    // Read now because QProcess reports 0 once the process has ended, and the log line needs the
    // number.
    const qint64 pid = process->processId();
    connect(process, &QProcess::finished, this,
            [this, process, pid](int exitCode, QProcess::ExitStatus status) {
                m_log(status == QProcess::CrashExit
                          ? QStringLiteral("companion pid=%1 ended by signal %2").arg(pid).arg(exitCode)
                          : QStringLiteral("companion pid=%1 exited with status %2").arg(pid).arg(exitCode));
                // A companion that ends before it was ready is reported by the start that waits for it, with
                // the reason; only the end of one that had been running is an ordinary stop.
                if (m_companionProcess != process || m_readyCompanionProcess != process)
                    return;
                m_companionProcess = nullptr;
                m_readyCompanionProcess = nullptr;
                process->deleteLater();
                // During a full stop the pointers are still cleared, but the published phase and
                // status are left untouched here.
                if (m_isStoppingAll)
                    return;
                cancelPolling();
                setCompanionStatus(std::nullopt);
                setCompanion(LocalServicePhase::stopped());
                syncKeepAwake();
            });
}

// Stops the companion and records that it is no longer wanted. The wish is saved before the wait,
// so it holds even if the application quits while the process is still ending.
QCoro::Task<> LocalServices::stopCompanion()
{
    QPointer<LocalServices> self(this);
    if (m_isStoppingAll)
        co_return;
    const quint64 generation = ++m_companionLifecycleGeneration;
    m_companionWanted = false;
    savePreferences();
    // Stops can overlap, so they are counted. With two under way the first to finish takes the
    // count from 2 to 1 and m_isCompanionStopping stays true; the second brings it to 0 and clears
    // the flag.
    ++m_activeCompanionStopCount;
    m_isCompanionStopping = true;
    const QPointer<QProcess> process = m_companionProcess;
    auto stop = terminate(process);
    const bool stopped = co_await std::move(stop);
    if (!self)
        co_return;
    self->m_activeCompanionStopCount = std::max(0, self->m_activeCompanionStopCount - 1);
    self->m_isCompanionStopping = self->m_activeCompanionStopCount > 0;
    if (self->m_isStoppingAll)
        co_return;
    if (stopped) {
        // The termination handler may have cleared the member during the wait, or another process
        // may have taken its place. Only the process this call set out to stop is released.
        if (process && self->m_companionProcess == process) {
            self->m_companionProcess->deleteLater();
            self->m_companionProcess = nullptr;
        }
        if (!self->m_companionProcess)
            self->m_readyCompanionProcess = nullptr;
        self->cancelPolling();
        self->setCompanionStatus(std::nullopt);
        self->setCompanion(LocalServicePhase::stopped());
    } else {
        // The process pointer stays, which is what makes a later start return early while the old
        // process is still alive.
        self->setCompanionStatus(std::nullopt);
        self->setCompanion(LocalServicePhase::failed(QStringLiteral(
            "Tarsel could not confirm that the companion stopped. It will not start another companion until "
            "this process exits.")));
    }
    self->syncKeepAwake();
    // A start asked for while this stop ran was left to it.
    if (self->m_companionLifecycleGeneration != generation && stopped && self->m_companionWanted &&
        !self->m_isCompanionStopping) {
        auto start = self->startCompanion(false);
        co_await std::move(start);
    }
}

// ---- Pairing invitations and device access ----

QCoro::Task<> LocalServices::setPairing(bool open, bool limited, std::optional<ZerezuvAccount> account)
{
    QPointer<LocalServices> self(this);
    const quint64 generation = ++m_pairingInvitationGeneration;
    const auto current = [&] { return self && self->m_pairingInvitationGeneration == generation; };
    if (!open) {
        setPairingError(std::nullopt);
        if (!m_companionProcess)
            co_return;
        // Goes through the same queue as the opening request. The flag is false because this
        // method refreshes by itself once the result is in.
        const auto queued = m_pairingQueue->enqueue(
            [self, generation] { return sendClosePairingIn(self, generation, false); });
        co_await queued->result();
        if (current()) {
            auto refresh = self->refreshCompanion();
            co_await std::move(refresh);
        }
        co_return;
    }
    if (!m_companionProcess)
        co_return;
    setPairingError(std::nullopt);
    if (!account) {
        setPairingError(Platform::PlatformWords::local(
            QStringLiteral("Sign in to your Tarsel account on this Mac before pairing a phone.")));
        co_return;
    }
    const QString access = limited ? QStringLiteral("approvals") : QStringLiteral("full");
    const std::optional<QString> fingerprint =
        m_companionStatus ? m_companionStatus->tlsFingerprint : std::nullopt;
    // The host proof is issued for this fingerprint, so pairing has to wait until a status that
    // carries one has been published.
    if (!isFingerprint(fingerprint)) {
        setPairingError(QStringLiteral(
            "The companion is still preparing its verified TLS identity. Try again in a moment."));
        co_return;
    }
    // A fresh challenge for each attempt. The same challenge and access go into the proof and into
    // the request to the companion; changing one of them in one place alone would make the two
    // disagree.
    const QString challenge = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    QString proof;
    try {
        std::shared_ptr<CompanionPairingProofTransport> proofs =
            m_options.pairingProofs ? m_options.pairingProofs(*account)
                                    : std::make_shared<PairingProofClient>(TransportCore(*account));
        auto issue = proofs->issueCompanionPairingHostProof(*fingerprint, challenge, access);
        proof = co_await std::move(issue);
    } catch (const std::exception &) {
        if (current())
            self->setPairingError(verifyMessage);
        co_return;
    }
    // If the user closed the invitation, asked again or signed out while the proof was being
    // fetched, the proof is dropped before anything is queued.
    if (!current())
        co_return;
    const nlohmann::json body = {{"access", access.toStdString()},
                                 {"challengeId", challenge.toStdString()},
                                 {"hostProof", proof.toStdString()}};
    // The body is captured by value, since the request runs when its turn in the queue comes. The
    // generation is then checked a second time.
    const auto queued = m_pairingQueue->enqueue(
        [self, generation, body] { return sendOpenPairingIn(self, generation, body); });
    co_await queued->result();
    if (current()) {
        auto refresh = self->refreshCompanion();
        co_await std::move(refresh);
    }
}

// The queued senders take the object as a guarded pointer and not through `this`, because it may
// be gone by their turn. As parameters, the pointer and the body live in the coroutine's own frame
// and do not depend on the lambda that called it.
QCoro::Task<> LocalServices::sendOpenPairingIn(QPointer<LocalServices> self, quint64 generation,
                                               nlohmann::json body)
{
    // An outdated opening request is not sent at all, unlike a close: a newer action would
    // otherwise be followed by an invitation nobody wants any more.
    if (!self || self->m_pairingInvitationGeneration != generation || !self->m_companionProcess)
        co_return;
    try {
        auto send =
            self->companionControl().control(QStringLiteral("POST"), QStringLiteral("/pairing"), body);
        co_await std::move(send);
    } catch (const std::exception &) {
        if (self && self->m_pairingInvitationGeneration == generation)
            self->setPairingError(verifyMessage);
    }
}

QCoro::Task<> LocalServices::sendClosePairingIn(QPointer<LocalServices> self, quint64 generation,
                                                bool refreshAfter)
{
    // A close is sent even when a newer action has come meanwhile: the open invitation must not outlive it.
    if (!self || !self->m_companionProcess)
        co_return;
    try {
        auto send = self->companionControl().control(QStringLiteral("DELETE"), QStringLiteral("/pairing"));
        co_await std::move(send);
    } catch (const std::exception &) {
        if (self && self->m_pairingInvitationGeneration == generation)
            self->setPairingError(cancelUnconfirmed);
        co_return;
    }
    // Used by sign-out, which waits for no result and so has no later point at which to refresh.
    if (refreshAfter && self && self->m_pairingInvitationGeneration == generation) {
        auto refresh = self->refreshCompanion();
        co_await std::move(refresh);
    }
}

// Returns at once, without waiting for the companion. The new generation also discards an opening
// that is still waiting for its proof or its turn, so signing out can't be followed by a new
// invitation from the old account.
void LocalServices::cancelPairingForSignOut()
{
    QPointer<LocalServices> self(this);
    const quint64 generation = ++m_pairingInvitationGeneration;
    setPairingError(std::nullopt);
    if (!m_companionProcess)
        return;
    m_pairingQueue->enqueue([self, generation] { return sendClosePairingIn(self, generation, true); });
}

QCoro::Task<> LocalServices::revoke(QString deviceID)
{
    QPointer<LocalServices> self(this);
    // The id becomes part of the request path, so a text that is not a device id is turned away
    // before the path is built.
    if (!m_companionProcess || !CompanionControl::isDeviceID(deviceID))
        co_return;
    setDeviceChangeError(std::nullopt);
    auto send =
        companionControl().controlStatus(QStringLiteral("DELETE"), CompanionControl::devicePath(deviceID));
    const std::optional<int> status = co_await std::move(send);
    if (!self)
        co_return;
    // No status means that no answer came. A 204 clears the error, and so does 404, since a device
    // the companion doesn't know has nothing left to revoke. A 500 leads to the last text.
    if (!status)
        self->setDeviceChangeError(
            Platform::PlatformWords::local(QStringLiteral("Couldn't reach the companion, so this device was "
                                                          "not unpaired. It still has access to this Mac.")));
    else if ((*status >= 200 && *status < 300) || *status == 404)
        self->setDeviceChangeError(std::nullopt);
    else
        self->setDeviceChangeError(Platform::PlatformWords::local(
            QStringLiteral("The companion couldn't save the unpair, so this device still has access to this "
                           "Mac. Try again.")));
    // Read again after success and failure alike, so the device list shows what the companion
    // really holds. The refresh leaves the device error alone, and the text set above stays
    // visible.
    auto refresh = self->refreshCompanion();
    co_await std::move(refresh);
}

QCoro::Task<> LocalServices::setAccess(QString deviceID, bool limited)
{
    QPointer<LocalServices> self(this);
    if (!m_companionProcess || !CompanionControl::isDeviceID(deviceID))
        co_return;
    setDeviceChangeError(std::nullopt);
    auto send = companionControl().controlStatus(
        QStringLiteral("PUT"), CompanionControl::devicePath(deviceID) + QStringLiteral("/access?access=") +
                                   (limited ? QStringLiteral("approvals") : QStringLiteral("full")));
    const std::optional<int> status = co_await std::move(send);
    if (!self)
        co_return;
    if (!status)
        self->setDeviceChangeError(
            QStringLiteral("Couldn't reach the companion, so this device's access was not changed."));
    else if (*status >= 200 && *status < 300)
        self->setDeviceChangeError(std::nullopt);
    else if (*status == 404)
        self->setDeviceChangeError(QStringLiteral(
            "The companion refused that access change. The device may no longer be paired, or an Apple Watch "
            "can't have more access than its iPhone."));
    else
        self->setDeviceChangeError(QStringLiteral("The companion couldn't save that access change, so this "
                                                  "device keeps its previous access. Try again."));
    auto refresh = self->refreshCompanion();
    co_await std::move(refresh);
}

// ---- Following the account server ----

QCoro::Task<> LocalServices::followAccountServer(std::optional<ZerezuvAccount> account)
{
    // The account is remembered even when the upstream stays the same; the comparison below
    // decides only whether the companion is affected.
    m_followedAccount = account;
    std::optional<CompanionUpstream> wanted = CompanionUpstream::following(account);
    if (wanted == m_companionUpstream)
        co_return;
    m_companionUpstream = std::move(wanted);
    auto reconcile = reconcileCompanionUpstream();
    co_await std::move(reconcile);
}

// Restarts a running companion whose upstream differs from the wanted one. The comparison is with
// m_spawnedCompanionUpstream, what the process was really given, and not with an earlier wish, so
// several account changes in a row settle on the latest.
QCoro::Task<> LocalServices::reconcileCompanionUpstream()
{
    QPointer<LocalServices> self(this);
    while (self) {
        while (self && (self->m_isServiceTransitionInProgress || self->m_isCompanionStopping) &&
               !self->m_isStoppingAll)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (!self)
            co_return;
        const QPointer<QProcess> process = self->m_companionProcess;
        // A companion that is not running needs no restart, because the next start reads
        // m_companionUpstream anyway.
        if (self->m_isStoppingAll || !self->m_companionWanted || !isRunning(process) ||
            self->m_spawnedCompanionUpstream == self->m_companionUpstream)
            break;
        // Holds off other starts and other runs of this method, which wait at the top of the loop.
        // Every way out below has to clear it again.
        self->m_isServiceTransitionInProgress = true;
        self->m_log(QStringLiteral("restarting the companion for another account server"));
        auto stop = self->terminate(process);
        const bool stopped = co_await std::move(stop);
        if (!self)
            co_return;
        if (self->m_isStoppingAll) {
            self->m_isServiceTransitionInProgress = false;
            co_return;
        }
        if (!stopped) {
            self->setCompanion(LocalServicePhase::failed(
                QStringLiteral("Tarsel could not restart the companion for the new account server.")));
            self->setCompanionStatus(std::nullopt);
            self->m_isServiceTransitionInProgress = false;
            co_return;
        }
        if (self->m_companionProcess == process) {
            if (process)
                process->deleteLater();
            self->m_companionProcess = nullptr;
        }
        self->cancelPolling();
        self->setCompanion(LocalServicePhase::stopped());
        self->setCompanionStatus(std::nullopt);
        // Passes true because the transition flag is set by this very method; with false the start
        // would merely note the wish and return.
        auto start = self->startCompanion(true);
        co_await std::move(start);
        if (!self)
            co_return;
        // Cleared before the loop can go round, or the wait at the top would wait for this method
        // itself.
        self->m_isServiceTransitionInProgress = false;
        // The account changed again during the restart, or the start failed: look again.
        if (self->m_spawnedCompanionUpstream == self->m_companionUpstream)
            break;
        if (!isRunning(self->m_companionProcess))
            break;
    }
    // With no process there is no origin in use, so the one the next start would take is
    // published. While a companion exists, the origin set when it became ready stands.
    if (self && !self->m_companionProcess)
        self->setCompanionUpstreamOrigin(
            self->m_companionUpstream ? std::optional(self->m_companionUpstream->origin) : std::nullopt);
}

} // namespace TarselMacCore
