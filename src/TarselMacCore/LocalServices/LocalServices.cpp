/*
 * Runs the local Node server as a child process, works with a companion child beside it, and
 * publishes the server's state as a phase. A start looks at who holds the loopback ports, reads
 * the saved credentials, spawns the server on one port after another and polls its health address
 * until the reply carries the child's own pid. Stops share one termination per process: SIGTERM
 * first, SIGKILL after a grace period. A restart or a data folder switch stops the companion
 * before the server. These steps are coroutines that suspend while the event loop runs, so they
 * compare m_lifecycleGeneration and m_isStoppingAll after a wait and give up when another
 * operation has taken over.
 */
#include "TarselMacCore/LocalServices/LocalServices.h"

#include "TarselMacCore/Transport/CheckedLoopbackProxy.h"

#include "Platform/ChildProcess.h"
#include "Platform/LoopbackListener.h"
#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/LocalServices/LocalServerOutput.h"
#include "TarselMacCore/LocalServices/LocalServicesOutcome.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace TarselMacCore {

namespace {

// makeServerEnvironment strips these names from the inherited environment when development
// overrides are not allowed, so that a value left in the user's shell does not stand in for the
// saved credentials.
const auto composioVariables = {"COMPOSIO_API_KEY", "ZUV_COMPOSIO_BROKER_TOKEN", "ZUV_COMPOSIO_BROKER_URL",
                                "ZUV_COMPOSIO_API", "ZUV_COMPOSIO_TOOLKITS_API"};

// Empty text counts as blank, because the loop finds nothing to object to. Space and tab are the
// characters accepted; a line break makes the text non-blank.
bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// A process object that was already deleted leaves the guarded pointer null and reads as not
// running. A child that is still starting counts as running.
bool isRunning(const QPointer<QProcess> &process)
{
    return process && process->state() != QProcess::NotRunning;
}

// Looks every 50 ms, while the event loop runs, until the process is gone or the period has passed.
QCoro::Task<> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds period)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The state is looked at before each sleep, so a process that is already gone costs no wait.
    // The period is a lower bound for one that stays: with 120 ms the looks come at about 0, 50,
    // 100 and 150 ms, and the last one ends the loop.
    while (isRunning(process) && elapsed.elapsed() < period.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
}

// Sends SIGTERM, waits up to the grace period, then SIGKILL and waits again: true when it is gone.
QCoro::Task<> stopProcess(QPointer<QProcess> process, std::shared_ptr<LocalServicesOutcome> outcome,
                          std::function<int(qint64, int)> sendSignal)
{
    // Each way out of this coroutine finishes the outcome, because the callers in terminate wait
    // on it and would otherwise not resume.
    if (!isRunning(process)) {
        outcome->finish(true);
        co_return;
    }
    // Read while the child is known to run: QProcess reports 0 for one that is not, and kill with
    // 0 would signal the application's own process group.
    const qint64 pid = process->processId();
    process->terminate();
    auto grace = waitForExit(process, LocalServices::gracePeriod);
    co_await std::move(grace);
    if (isRunning(process)) {
        // The options may supply their own way to send the signal. ESRCH means that no process has
        // this pid any more, which is not a failure; the wait below then gives Qt the time to
        // notice the end.
        const int sent = sendSignal ? sendSignal(pid, SIGKILL) : ::kill(pid_t(pid), SIGKILL);
        if (sent != 0 && errno != ESRCH) {
            outcome->finish(false);
            co_return;
        }
        auto killWait = waitForExit(process, LocalServices::killWaitPeriod);
        co_await std::move(killWait);
    }
    outcome->finish(!isRunning(process));
}

// Takes just the environment from the running application and leaves the other options at their
// defaults; the shorter constructor uses it.
LocalServices::Options systemOptions()
{
    LocalServices::Options options;
    options.environment = LocalServiceLayout::processEnvironment();
    return options;
}

} // namespace

// description() reads m_kind and m_provider, so both must be initialised before m_what. C++
// follows the order in which the class declares its members, not the order of this list.
LocalServiceEnvironmentError::LocalServiceEnvironmentError(Kind kind, QString provider)
    : m_kind(kind)
    , m_provider(std::move(provider))
    , m_what(description().toUtf8())
{
}

// The credential sentence is the fall-through for a kind not tested above it, and the one sentence
// that uses m_provider.
QString LocalServiceEnvironmentError::description() const
{
    if (m_kind == Kind::invalidBrokerURL)
        return QStringLiteral(
            "The connected-app service address is invalid. Review its configuration in Settings.");
    if (m_kind == Kind::invalidDataRoot)
        return QStringLiteral(
            "Choose an existing Tarsel data folder before changing the local server folder.");
    if (m_kind == Kind::dataRootRestartFailed)
        return QStringLiteral(
            "Tarsel could not start with the selected data folder, so it restored the previous "
            "folder setting. Quit any other Tarsel app using that folder and try again.");
    return QStringLiteral("Tarsel could not use the saved connected-app credential for ") + m_provider +
           QStringLiteral(". Review it in Settings.");
}

LocalServices::LocalServices(std::optional<LocalServiceLayout> layout,
                             std::optional<LocalServiceDiscovery> discovery, Log log, QObject *parent)
    : LocalServices(std::move(layout), std::move(discovery), std::move(log), systemOptions(), parent)
{
}

// An empty log function is replaced by one that does nothing, so the rest of the class calls m_log
// without a check.
LocalServices::LocalServices(std::optional<LocalServiceLayout> layout,
                             std::optional<LocalServiceDiscovery> discovery, Log log, Options options,
                             QObject *parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_discovery(std::move(discovery))
    , m_log(log ? std::move(log) : Log([](const QString &) {}))
    , m_options(std::move(options))
{
    constructCompanion();
}

LocalServices::~LocalServices()
{
    // A child left running would keep the port and the data folder: make sure it goes with us.
    for (QProcess *process : {m_serverProcess.data(), m_companionProcess.data()}) {
        if (process && process->state() != QProcess::NotRunning) {
            // Waiting for the child delivers its finished signal. Without this disconnect the
            // handler would run serverEnded, and with it setServer and perhaps a restart, on an
            // object that is being destroyed.
            process->disconnect(this);
            process->kill();
            // Blocks the thread for at most one second per child.
            process->waitForFinished(1000);
        }
    }
}

// Gives an address in the running phase alone, so nobody is sent to a server that is still
// starting or migrating its data.
std::optional<QUrl> LocalServices::serverURL() const
{
    if (!m_server.is(LocalServicePhase::Kind::running))
        return std::nullopt;
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port));
}

// Answers for a child that is alive in whatever phase, also during a start, unlike serverURL.
std::optional<qint64> LocalServices::serverProcessId() const
{
    if (!m_serverProcess || m_serverProcess->state() == QProcess::NotRunning)
        return std::nullopt;
    return m_serverProcess->processId();
}

// Compares places in ports(), not port numbers, since the list is the order of preference. With
// the list 5001, 5002, 5003, a server on 5002 and 5001 held by X, the text is "Port 5001 is held
// by X, so the local server runs on port 5002."; a holder of 5003 is left out because it had no
// part in the choice.
std::optional<QString> LocalServices::portNote(int runningPort) const
{
    QStringList held;
    for (auto it = m_otherUsers.cbegin(); it != m_otherUsers.cend(); ++it) {
        if (ports().indexOf(it.key()) < ports().indexOf(runningPort))
            held << QStringLiteral("port ") + QString::number(it.key()) + QStringLiteral(" is held by ") +
                        it.value();
    }
    if (held.isEmpty())
        return std::nullopt;
    QString text = held.join(QStringLiteral("; "));
    text[0] = text[0].toUpper();
    return text + QStringLiteral(", so the local server runs on port ") + QString::number(runningPort) + u'.';
}

// The order matters: startServer tries the ports from first to last.
QList<int> LocalServices::ports() const
{
    if (!m_options.ports.isEmpty())
        return m_options.ports;
    return QList<int>(serverPorts.begin(), serverPorts.end());
}

// A probe list in the options wins. Otherwise the server's ports are looked at, and probeOnlyPort
// joins them just when the ports are the built-in ones, so that a caller with its own ports has no
// other port touched.
QList<int> LocalServices::probePorts() const
{
    if (!m_options.probePorts.isEmpty())
        return m_options.probePorts;
    QList<int> list = ports();
    if (m_options.ports.isEmpty())
        list << probeOnlyPort;
    return list;
}

// The discovery can know a runtime even when no layout came out of it, so this may have a value
// while the server cannot be started.
std::optional<NodeRuntime> LocalServices::nodeRuntime() const
{
    if (m_layout && m_layout->nodeRuntime)
        return m_layout->nodeRuntime;
    if (m_discovery && m_discovery->node)
        return m_discovery->node->runtime;
    return std::nullopt;
}

// Empty exactly when there is a layout. startServer asks for it after finding none, so its
// fallback to an empty sentence is not reached.
std::optional<QString> LocalServices::unavailableReason() const
{
    if (m_layout)
        return std::nullopt;
    if (m_discovery && m_discovery->issue)
        return m_discovery->issue->message();
    return QStringLiteral("Tarsel could not find its Node runtime or server files.");
}

// switchDataRoot replaces this path and copies the rest of the layout unchanged, so a caller must
// read it again after a switch.
std::optional<QString> LocalServices::dataRootPath() const
{
    return m_layout ? std::optional(m_layout->dataRoot) : std::nullopt;
}

std::optional<QString> LocalServices::userDataRootPath() const
{
    return m_layout ? std::optional(m_layout->userData) : std::nullopt;
}

std::optional<QString> LocalServices::companionDataRootPath() const
{
    return m_layout ? std::optional(m_layout->companionData) : std::nullopt;
}

std::optional<QString> LocalServices::electronDataRootPath() const
{
    return m_layout ? std::optional(m_layout->electronDataRoot) : std::nullopt;
}

std::optional<QString> LocalServices::electronUserDataRootPath() const
{
    return m_layout ? std::optional(m_layout->electronUserData) : std::nullopt;
}

std::shared_ptr<Platform::Preferences> LocalServices::preferences() const
{
    return m_options.preferences ? m_options.preferences : Platform::Preferences::standard();
}

bool LocalServices::hasSavedDataRootPreference() const
{
    return preferences()
        ->stringValue(QLatin1String(LocalServiceLayout::savedDataRootPreferenceKey))
        .has_value();
}

// An equal phase is swallowed, so listeners hear of real changes. The member is set before the
// signal, because a directly connected slot that reads the phase must find the new one.
void LocalServices::setServer(LocalServicePhase phase)
{
    if (m_server == phase)
        return;
    m_server = std::move(phase);
    Q_EMIT serverChanged();
}

// Created at first use and owned by this object as its parent. The manager takes ownership of the
// proxy factory it is given.
QNetworkAccessManager *LocalServices::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // A redirect comes back as the reply itself, so whatever holds a port cannot send a health
        // request on to another address.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Its tokens reach only this user's programs, even when another takes the port meanwhile.
        m_network->setProxyFactory(new CheckedLoopbackProxy::Factory);
    }
    return m_network;
}

QCoro::Task<> LocalServices::startAtLaunch()
{
    // A call refused because a quit is under way does not use up the one launch start, since the
    // flag is set after this test.
    if (m_didStartAtLaunch || m_isStoppingAll)
        co_return;
    m_didStartAtLaunch = true;
    QPointer<LocalServices> self(this);
    auto start = startServer(false);
    co_await std::move(start);
    // startServer returns no result, so success is read from the phase. The object may also have
    // been destroyed during the wait, hence the guarded pointer before any member.
    if (self && self->m_companionWanted && self->m_server.is(LocalServicePhase::Kind::running)) {
        auto companion = self->startCompanion(false);
        co_await std::move(companion);
    }
}

// An absent result and an empty map differ: a secret that is not configured is simply missing from
// the map, while one failed read makes the whole result absent, so that the server is not started
// with part of its credentials.
QCoro::Task<std::optional<QMap<QString, QByteArray>>> LocalServices::readProviderSecrets()
{
    QPointer<LocalServices> self(this);
    // The local shared pointer keeps the store alive while a read is suspended, even when this
    // object goes away meanwhile.
    auto store = m_options.secrets ? m_options.secrets : std::make_shared<ProviderSecretStore>();
    QMap<QString, QByteArray> secrets;
    for (const QString &provider :
         {QStringLiteral("composio-api"), QStringLiteral("composio-broker-token")}) {
        try {
            auto read = store->fetchIfConfigured(provider);
            const std::optional<QByteArray> value = co_await std::move(read);
            if (value)
                secrets.insert(provider, *value);
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
    }
    co_return secrets;
}

QCoro::Task<> LocalServices::startServer()
{
    auto start = startServer(false);
    co_await std::move(start);
}

// Reports through the phase and returns nothing. The argument is true when a restart or a folder
// switch calls it: these hold the transition flag themselves and would otherwise be turned away by
// their own flag.
QCoro::Task<> LocalServices::startServer(bool allowingServiceTransition)
{
    QPointer<LocalServices> self(this);
    if (m_isStoppingAll || (m_isServiceTransitionInProgress && !allowingServiceTransition) ||
        m_server.is(LocalServicePhase::Kind::running) || m_server.isBusy())
        co_return;
    // Cancels a delayed restart that is still pending; its timer compares this number with its own
    // token.
    m_restartByItself = 0;
    // A start does not raise the generation, it only remembers it. Operations that overrule a
    // start raise it, and the check after each wait below then ends this one without touching the
    // phase, which belongs to the newer operation.
    const quint64 generation = m_lifecycleGeneration;
    // The guarded pointer has to be tested first, because the other two tests read members of an
    // object that may be gone.
    const auto overtaken = [&] {
        return !self || self->m_lifecycleGeneration != generation || self->m_isStoppingAll;
    };

    // Two servers on one data folder would both write to it, so a child that still runs refuses
    // the start. An object left from a child that has ended is just cleared away.
    if (m_serverProcess) {
        if (m_serverProcess->state() != QProcess::NotRunning) {
            setServer(LocalServicePhase::failed(QStringLiteral(
                "The previous local server is still running; Tarsel will not start another writer.")));
            co_return;
        }
        m_serverProcess->deleteLater();
        m_serverProcess = nullptr;
    }
    if (!m_layout) {
        setServer(LocalServicePhase::failed(unavailableReason().value_or(QString())));
        co_return;
    }
    // Forgets what the previous start found, so that the port note describes this start alone.
    m_portHolder.reset();
    m_otherPrograms.clear();
    m_otherUsers.clear();
    m_portNote.reset();
    // Published before the first wait: the phase is busy from here on, and a second call returns
    // at the guard above instead of running beside this one.
    setServer(LocalServicePhase::starting());

    // Whatever already answers on our ports is never taken for the server we start.
    auto probe = existingTarselServer();
    const std::optional<ExistingTarselServer> holder = co_await std::move(probe);
    if (overtaken())
        co_return;
    // A holder ends the start instead of moving it to the next port. Listeners of other users and
    // programs that answer as something else were already passed over by the probe, so what
    // remains may be a server on the same data folder.
    if (holder) {
        m_portHolder = holder;
        m_log(QStringLiteral("port %1 is held by %2")
                  .arg(QString::number(holder->port),
                       holder->isTarsel() ? QStringLiteral("another Tarsel server (pid %1)").arg(holder->pid)
                                          : QStringLiteral("a program that is not a Tarsel server")));
        setServer(LocalServicePhase::failed(holder->sentence()));
        co_return;
    }

    auto readSecrets = readProviderSecrets();
    const std::optional<QMap<QString, QByteArray>> secrets = co_await std::move(readSecrets);
    if (overtaken())
        co_return;
    // This is a read that failed. With nothing configured the map is merely empty and the start
    // goes on.
    if (!secrets) {
        setServer(LocalServicePhase::failed(Platform::PlatformWords::local(
            QStringLiteral("Tarsel could not read a saved connected-app credential from Keychain."))));
        co_return;
    }

    // Copied because the loop suspends, and the member may be replaced before it resumes.
    const LocalServiceLayout layout = *m_layout;
    const QList<int> tried = ports();
    QString ending;
    for (const int port : tried) {
        // Another user's listener (found by the look above, or one that took the port since) is passed over
        // without a word to it: the server could not listen there, and whatever answers is not ours.
        const Platform::LoopbackListener listener = Platform::LoopbackListener::of(quint16(port));
        if (listener.owner == Platform::LoopbackListener::Owner::otherUser) {
            if (!m_otherUsers.contains(port))
                m_otherUsers.insert(port, listener.holder());
            continue;
        }
        QMap<QString, QString> environment;
        // Built anew for each port, because the port is part of it. A bad credential or address
        // would fail on the next port as well, so it ends the whole start.
        try {
            environment =
                makeServerEnvironment(m_options.environment, layout.staticDir, layout.userData,
                                      layout.dataRoot, port, *secrets, layout.workingDirectory.has_value());
        } catch (const LocalServiceEnvironmentError &error) {
            setServer(LocalServicePhase::failed(error.description()));
            co_return;
        }
        auto output = std::make_shared<LocalServerOutput>();
        // Marks this run as the one whose output may move the phase; serverOutputLine compares
        // against it.
        m_startOutput = output;
        // The process object goes away (deleteLater) as soon as it has ended, so everything below holds it
        // through a guarded pointer and never touches it after its end.
        const QPointer<QProcess> process = spawn(layout.serverEntry, environment, QStringLiteral("server"),
                                                 [self, output](const QString &line) {
                                                     if (self)
                                                         self->serverOutputLine(output, line);
                                                     else
                                                         output->take(line);
                                                 });
        // A child that could not be spawned leaves no exit sentence, so if this happens on each
        // port the final message lists the ports.
        if (!process)
            continue;
        const qint64 pid = process->processId();
        // Connected before the first wait, so that an end during the start is recorded in the
        // output and clears m_serverProcess.
        observeServerTermination(process, pid, output);
        auto wait = waitForServer(port, pid, process, output);
        const bool ready = co_await std::move(wait);
        if (overtaken())
            co_return;
        // The child may have ended after its last good reply. Then serverEnded has cleared
        // m_serverProcess, and the port must not be published as running.
        if (ready && process && m_serverProcess == process) {
            // Later output of this run no longer moves the phase, or a line about a migration
            // could take a running server back to a busy phase. The note is set before the phase
            // so that listeners find it when the signal arrives.
            m_startOutput.reset();
            m_portNote = portNote(port);
            if (m_portNote)
                m_log(*m_portNote);
            setServer(LocalServicePhase::running(port));
            co_return;
        }
        // A server that ended by itself said why; one that did not answer in time is stopped here.
        if (output->exitCode())
            ending = output->exitSentence(*output->exitCode());
        // For a child that has already ended and been deleted the pointer is null and this returns
        // true at once.
        auto stop = terminate(process);
        const bool stopped = co_await std::move(stop);
        if (overtaken())
            co_return;
        // The next port is not tried while the old child may still run, since both would write to
        // the same data folder.
        if (!stopped) {
            setServer(
                LocalServicePhase::failed(QStringLiteral("The local server did not exit after startup "
                                                         "failed; Tarsel will not start another writer.")));
            co_return;
        }
        if (process && m_serverProcess == process) {
            m_serverProcess->deleteLater();
            m_serverProcess = nullptr;
        }
    }
    m_startOutput.reset();
    // The words of a server that ended by itself say more than the list of ports. If the one on
    // 5001 exits with a reason and the one on 5002 merely times out, the reason from 5001 is
    // shown, because a timeout does not overwrite it.
    if (!ending.isEmpty()) {
        setServer(LocalServicePhase::failed(ending));
        co_return;
    }
    QStringList portTexts;
    for (const int port : tried)
        portTexts << QString::number(port);
    setServer(LocalServicePhase::failed(QStringLiteral("The local server did not start on ports ") +
                                        portTexts.join(QStringLiteral(", ")) + u'.'));
}

// Asks the ports in turn and returns the first holder that must stop the start. A port that stays
// silent ends the look as well, so silence costs one timeout and not one per port.
QCoro::Task<std::optional<ExistingTarselServer>> LocalServices::existingTarselServer()
{
    QPointer<LocalServices> self(this);
    QString fingerprint;
    if (m_layout) {
        try {
            // A folder that cannot be fingerprinted does not end the look: whether a port is held
            // can still be told.
            fingerprint = NativeMigrationArchive::fingerprintRoot(QUrl::fromLocalFile(m_layout->dataRoot));
        } catch (const std::exception &) {
            fingerprint.clear();
        }
    }
    const auto timeout = m_options.probeTimeout;
    for (const int port : probePorts()) {
        // Another user's program is neither a server of this data folder nor one to be asked: it may never
        // answer, and it must not keep ours from starting on the next port.
        const Platform::LoopbackListener listener = Platform::LoopbackListener::of(quint16(port));
        if (listener.owner == Platform::LoopbackListener::Owner::otherUser) {
            m_otherUsers.insert(port, listener.holder());
            continue;
        }
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/health").arg(port)));
        request.setTransferTimeout(int(timeout.count()));
        // The answer must come from whatever listens now, not from a cache, and cookies in the
        // reply are not kept.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        const QPointer<QNetworkReply> reply = network()->get(request);
        co_await reply.data();
        // The wait runs the event loop, so both this object and the reply may have been deleted.
        // The caller makes its own check before it reads the empty result.
        if (!self || !reply)
            co_return std::nullopt;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is looked at before the error, because Qt reports an error for a 404 too,
        // although a program has plainly answered there.
        if (status.isValid()) {
            const std::optional<ExistingTarselServer> found =
                ExistingTarselServer::fromHealth(port, status.toInt(), reply->readAll(), fingerprint);
            // Another kind of program is not in the way: the start cannot use its port and moves on. It is
            // remembered so that nothing meant for Tarsel is sent there.
            if (found && found->holder == ExistingTarselServer::Holder::otherProgram) {
                self->m_otherPrograms << port;
                continue;
            }
            if (found)
                co_return found;
            continue;
        }
        // A timeout, a dropped connection or a reply that is not HTTP shows that something may
        // hold the port without saying what. It is reported as unidentified, which makes the start
        // fail rather than risk a second server on the data folder.
        if (reply->error() == QNetworkReply::ConnectionRefusedError)
            continue; // nothing listens there
        co_return ExistingTarselServer::unidentifiedAt(port);
    }
    co_return std::nullopt;
}

// Returns a child that has started, owned by this object as its parent, or null when there is no
// layout or the start failed. The caller must keep it through a guarded pointer, since it is
// deleted after its end.
QProcess *LocalServices::spawn(const QString &entry, const QMap<QString, QString> &environment,
                               const QString &label, LineHandler onLine,
                               std::optional<QByteArray> standardInput)
{
    if (!m_layout)
        return nullptr;
    auto *process = new QProcess(this);
    process->setProgram(m_layout->node);
    process->setArguments({entry});
    // Starts out empty, so the child gets the entries of the given map and not the application's
    // own environment beside them.
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process->setProcessEnvironment(processEnvironment);
    if (m_layout->workingDirectory)
        process->setWorkingDirectory(*m_layout->workingDirectory);
    // With no input to send, the child reads an end of file at once instead of waiting on a pipe
    // that nobody writes to.
    if (!standardInput)
        process->setStandardInputFile(QProcess::nullDevice());
    // Error output arrives in the same stream, so the one reading signal below covers both and the
    // lines keep their order.
    process->setProcessChannelMode(QProcess::MergedChannels);
    Platform::endWithApplication(*process);
    // Whole lines, each logged by itself; a line that is not UTF-8 is dropped. What is left without a line
    // end when the child ends is its last line.
    const Log log = m_log;
    // Works on copies of the label, the log and the handler, so it does not depend on this object.
    // For the label "server" a raw line "ready" with its line end is logged as "[server] ready"; a
    // line of white space alone is dropped.
    const auto handle = [label, log, onLine](const QByteArray &raw) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = QString(decoder.decode(raw)).trimmed();
        if (decoder.hasError() || line.isEmpty())
            return;
        log(u'[' + label + QStringLiteral("] ") + line);
        if (onLine)
            onLine(line);
    };
    // One signal may bring several lines or part of one. Whole lines are taken here, and an
    // unfinished rest stays in the buffer until more arrives or the child ends.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, handle] {
        while (process->canReadLine())
            handle(process->readLine());
    });
    // Qt calls slots in the order they were connected. This one is connected here, before
    // observeServerTermination adds its own, so the child's last words reach the output object
    // before the exit is recorded and turned into a sentence.
    QObject::connect(process, &QProcess::finished, process, [process, handle] {
        while (process->canReadLine())
            handle(process->readLine());
        handle(process->readAll());
    });
    process->start();
    // Blocks the thread for up to five seconds. The object can be deleted directly on failure,
    // because no caller has seen it yet.
    if (!process->waitForStarted(5000)) {
        m_log(QStringLiteral("could not spawn ") + label + QStringLiteral(": ") + process->errorString());
        delete process;
        return nullptr;
    }
    m_log(QStringLiteral("spawned ") + label + QStringLiteral(" pid=") +
          QString::number(process->processId()));
    // Closing the channel gives the child its end of file; Qt first writes out what is still
    // queued.
    if (standardInput) {
        process->write(*standardInput);
        process->closeWriteChannel();
    }
    return process;
}

void LocalServices::serverOutputLine(const std::shared_ptr<LocalServerOutput> &output, const QString &line)
{
    // The count tells whether this line said anything about a migration's progress; an ordinary
    // log line leaves it unchanged and publishes nothing.
    const int before = output->movements();
    output->take(line);
    // Only the run that the current start waits for moves the published phase.
    if (output != m_startOutput || output->movements() == before || !m_server.isBusy())
        return;
    // A movement that leaves no progress takes the phase from migrating back to plain starting.
    if (const std::optional<double> progress = output->progress())
        setServer(LocalServicePhase::migrating(*progress));
    else
        setServer(LocalServicePhase::starting());
}

// Makes the child the current one and ties its end to this object. The handler shares ownership of
// the output, so it stays valid after the start that created it has finished.
void LocalServices::observeServerTermination(QProcess *process, qint64 pid,
                                             std::shared_ptr<LocalServerOutput> output)
{
    m_serverProcess = process;
    QObject::connect(process, &QProcess::finished, this,
                     [this, process, pid, output](int exitCode, QProcess::ExitStatus status) {
                         // The exit code is stored first, because startServer reads it from the
                         // output to tell a server that ended by itself from one that did not
                         // answer.
                         output->ended(exitCode);
                         serverEnded(process, pid, *output, exitCode, status == QProcess::CrashExit);
                     });
}

namespace {

// A clean exit, or a signal that a person or the system sends to stop a program.
bool endedOnPurpose(int exitCode, bool crashed)
{
    // The same number means different things in the two cases: signal 15, SIGTERM, is a stop on
    // purpose, while an ordinary exit with status 15 is a failure.
    if (!crashed)
        return exitCode == 0;
    // SIGKILL is not among them: it is also how the system ends a program that ran out of memory.
    return exitCode == SIGTERM || exitCode == SIGINT || exitCode == SIGHUP;
}

} // namespace

void LocalServices::serverEnded(QProcess *process, qint64 pid, const LocalServerOutput &output, int exitCode,
                                bool crashed)
{
    // For a killed process Qt reports the signal's number.
    m_log(crashed ? QStringLiteral("local server pid=%1 ended by signal %2").arg(pid).arg(exitCode)
                  : QStringLiteral("local server pid=%1 exited with status %2").arg(pid).arg(exitCode));
    // The end of a process that is no longer the current one is logged and otherwise ignored, so
    // it cannot disturb its successor.
    if (m_serverProcess != process)
        return;
    // Cleared along with the deletion, so the waiting operations that compare m_serverProcess with
    // their own pointer see that the clean-up is done and leave it alone.
    m_serverProcess = nullptr;
    process->deleteLater();
    // A quit or a restart stopped it; a start in progress reports the end itself.
    if (m_isStoppingAll || m_isServiceTransitionInProgress || m_server.isBusy())
        return;
    const QString sentence = output.exitSentence(exitCode);
    // Restarts a server that was running and did not end on purpose, but not again within the
    // quiet period, so a server that keeps crashing does not loop. With a period of 60000 ms, a
    // second crash 20000 ms after the first one's restart was arranged is published as failed;
    // after 70000 ms it is restarted again.
    if (m_server.is(LocalServicePhase::Kind::running) && !endedOnPurpose(exitCode, crashed) &&
        (!m_sinceRestartByItself.isValid() ||
         m_sinceRestartByItself.elapsed() >= m_options.restartQuietPeriod.count())) {
        restartByItself(sentence);
        return;
    }
    setServer(LocalServicePhase::failed(sentence));
}

void LocalServices::restartByItself(const QString &sentence)
{
    // The quiet period counts from the crash, not from the moment the new server is ready.
    m_sinceRestartByItself.start();
    // Raising the generation ends operations still waiting from before the crash. The same number
    // is the timer's token, so both a changed generation and a cleared m_restartByItself call the
    // restart off.
    const quint64 token = ++m_lifecycleGeneration;
    m_restartByItself = token;
    m_log(QStringLiteral("the local server ended unexpectedly; starting it again in %1 ms")
              .arg(m_options.restartDelay.count()));
    // The end is published as it is before the start that follows it.
    setServer(LocalServicePhase::failed(sentence));
    setServer(LocalServicePhase::starting(sentence + QStringLiteral(" Tarsel is starting it again.")));
    QTimer::singleShot(m_options.restartDelay, this, [this, token] {
        // Any start, restart or quit meanwhile took its place.
        if (m_restartByItself != token || m_lifecycleGeneration != token)
            return;
        m_restartByItself = 0;
        // The starting phase shown during the delay counts as busy, and startServer would return
        // at its guard without this step.
        setServer(LocalServicePhase::stopped());
        auto start = startServer(false);
        // The task has already begun and runs on by itself; nobody needs its end, since the result
        // is published as the phase.
        Q_UNUSED(start);
    });
}

// True when the child itself answers that it is ready, false when it has ended, something else
// answers or the attempts run out. The caller must then stop a child that is still alive.
QCoro::Task<bool> LocalServices::waitForServer(int port, qint64 pid, QPointer<QProcess> process,
                                               std::shared_ptr<LocalServerOutput> output)
{
    QPointer<LocalServices> self(this);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/health").arg(port));
    // The limit is on looks without movement, not on the whole wait. With a limit of 3, two idle
    // looks and then one during which the migration moved leave three more looks to come.
    const int attempts = m_options.readinessAttempts;
    const auto pause = m_options.readinessPause;
    int seenMovements = output->movements();
    int attempt = 0;
    while (attempt < attempts) {
        // An early exit is noticed here, before another request is sent, so a server that ended at
        // once does not use up the attempts.
        if (!self || !process || process->state() == QProcess::NotRunning)
            co_return false;
        // Another user took the port before the server could: it will not listen there.
        if (Platform::LoopbackListener::of(quint16(port)).owner ==
            Platform::LoopbackListener::Owner::otherUser)
            co_return false;
        QNetworkRequest request(url);
        // Bounds a single look at four seconds without traffic, so a server that accepts the
        // connection and then hangs still uses up its attempts.
        request.setTransferTimeout(4000);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        const QPointer<QNetworkReply> reply = network()->get(request);
        co_await reply.data();
        if (!self || !reply)
            co_return false;
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A refused connection or another status just means not yet, and the look is repeated. A
        // 200 with the wrong content ends the wait, because then something other than the expected
        // server holds the port.
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            const QByteArray body = reply->readAll();
            // Parsing with exceptions turned off gives a discarded value for broken text, which
            // the object test below turns away.
            const nlohmann::json health = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
            if (!health.is_object())
                co_return false;
            const auto app = health.find("app");
            const auto reportedPid = health.find("pid");
            const auto isStatic = health.find("static");
            // The types are checked before the values are read, since get() throws on a value of
            // the wrong type.
            if (app != health.end() && !app->is_string())
                co_return false;
            if (reportedPid != health.end() && !reportedPid->is_number_integer())
                co_return false;
            if (isStatic != health.end() && !isStatic->is_boolean())
                co_return false;
            // The pid tells the child from another Tarsel server that took the port first: if the
            // child has pid 812 and the reply says 640, the answer is not ours and the start moves
            // on.
            if (app == health.end() || app->get<std::string>() != "tarsel" || reportedPid == health.end() ||
                reportedPid->get<qint64>() != pid || isStatic == health.end())
                co_return false;
            // A server that reports false here is not taken as ready, although it is the right
            // process.
            co_return isStatic->get<bool>();
        }
        co_await QCoro::sleepFor(pause);
        // A migration that moves on keeps the wait going; one that stands still gets the ordinary limit.
        if (output->movements() != seenMovements) {
            seenMovements = output->movements();
            attempt = 0;
        } else {
            ++attempt;
        }
    }
    co_return false;
}

// Stops a process once, however many callers ask: later ones wait for the attempt under way and
// get the same answer. A null pointer stands for a process that is already gone and gives true.
QCoro::Task<bool> LocalServices::terminate(QPointer<QProcess> process)
{
    if (!process)
        co_return true;
    QPointer<LocalServices> self(this);
    QProcess *key = process.data();
    std::shared_ptr<LocalServicesOutcome> attempt;
    // The address alone is not enough, because a new process object can be allocated where a
    // deleted one was. The guarded pointer in the old entry is null by then and does not match.
    if (const auto found = m_terminations.constFind(key);
        found != m_terminations.cend() && found->process == process)
        attempt = found->outcome;
    if (!attempt) {
        attempt = std::make_shared<LocalServicesOutcome>();
        m_terminations.insert(key, Termination{process, attempt});
        // Runs at once up to its first wait, so SIGTERM has been sent before terminate gives
        // control back. stopAll relies on this to signal both children together. The discarded
        // task carries on and ends by finishing the outcome.
        stopProcess(process, attempt, m_options.sendSignal);
    }
    const bool stopped = co_await attempt->result();
    // Several callers may resume from one attempt. The first removes the entry; the comparison
    // keeps the others from removing an entry that a newer attempt has put under the same key.
    if (self && self->m_terminations.value(key).outcome == attempt)
        self->m_terminations.remove(key);
    co_return stopped;
}

// Shared first step of a restart and a folder switch. It remembers the lifecycle generation
// without raising it, so a caller must not raise it until this has returned, or the halt would
// count as overtaken. The argument is the sentence published when the stop cannot be confirmed.
QCoro::Task<LocalServices::CompanionHalt> LocalServices::stopCompanionForTransition(QString unconfirmed)
{
    QPointer<LocalServices> self(this);
    const quint64 lifecycle = m_lifecycleGeneration;
    // A companion start still waiting for its readiness ends at its next look.
    ++m_companionLifecycleGeneration;
    const QPointer<QProcess> process = m_companionProcess;
    if (process)
        m_log(QStringLiteral("stopping the companion before the local server"));
    auto stop = terminate(process);
    const bool stopped = co_await std::move(stop);
    if (!self || self->m_lifecycleGeneration != lifecycle || self->m_isStoppingAll)
        co_return CompanionHalt::overtaken;
    self->setCompanionStatus(std::nullopt);
    // The process pointer stays in place here, because the child may still be alive and has to be
    // found by a later stop.
    if (!stopped) {
        self->setCompanion(LocalServicePhase::failed(unconfirmed));
        co_return CompanionHalt::unconfirmed;
    }
    if (process && self->m_companionProcess == process) {
        self->m_companionProcess->deleteLater();
        self->m_companionProcess = nullptr;
    }
    // If another companion has taken the place during the wait, its ready mark is kept.
    if (!self->m_companionProcess)
        self->m_readyCompanionProcess = nullptr;
    self->cancelPolling();
    self->setCompanion(LocalServicePhase::stopped());
    self->syncKeepAwake();
    co_return CompanionHalt::stopped;
}

// Stops the companion, then the server, and starts them in the opposite order. Does nothing during
// a quit or another transition.
QCoro::Task<> LocalServices::restartServer()
{
    QPointer<LocalServices> self(this);
    if (m_isStoppingAll || m_isServiceTransitionInProgress)
        co_return;
    m_isServiceTransitionInProgress = true;
    m_restartByItself = 0;
    // Lowers the flag on each way out, the early returns included; a flag left up would block
    // later starts and restarts.
    const auto transition = qScopeGuard([self] {
        if (self)
            self->m_isServiceTransitionInProgress = false;
    });
    // The companion forwards to the port the server had when the companion started, and the server may come
    // back on another: the companion goes first and is started again, told the new port, at the end.
    auto halt = stopCompanionForTransition(
        QStringLiteral("Tarsel could not confirm that the companion stopped, so the server stayed running."));
    const CompanionHalt halted = co_await std::move(halt);
    if (halted != CompanionHalt::stopped)
        co_return;
    // Raised after the companion's halt, which would have read the change as being overtaken. From
    // here a start still waiting gives up, and its child is stopped below.
    const quint64 generation = ++m_lifecycleGeneration;
    const auto overtaken = [&] {
        return !self || self->m_lifecycleGeneration != generation || self->m_isStoppingAll;
    };
    const QPointer<QProcess> process = m_serverProcess;
    // Noted before the wait, because the phase may change while the child is being stopped.
    const bool wasBusy = m_server.isBusy();
    if (process)
        m_log(QStringLiteral("restarting the local server"));
    auto stop = terminate(process);
    const bool stopped = co_await std::move(stop);
    if (overtaken())
        co_return;
    // A start that was overruled no longer publishes anything, so its busy phase has to be ended
    // here. A server that was running keeps its phase, and the companion goes back to it.
    if (!stopped) {
        if (wasBusy || m_server.isBusy())
            setServer(
                LocalServicePhase::failed(QStringLiteral("Tarsel could not confirm that the previous local "
                                                         "server stopped; it may still be running.")));
        if (m_companionWanted && m_server.is(LocalServicePhase::Kind::running)) {
            auto companion = startCompanion(true);
            co_await std::move(companion);
        }
        co_return;
    }
    if (process && m_serverProcess == process) {
        m_serverProcess->deleteLater();
        m_serverProcess = nullptr;
    }
    // serverEnded leaves the phase alone during a transition, so it may still say running, and
    // startServer would refuse to start.
    setServer(LocalServicePhase::stopped());
    auto start = startServer(true);
    co_await std::move(start);
    if (!overtaken() && self->m_companionWanted) {
        auto companion = self->startCompanion(true);
        co_await std::move(companion);
    }
}

// Ends both children for a quit and says whether both are confirmed gone. A second call during the
// first waits for the same answer.
QCoro::Task<bool> LocalServices::stopAll()
{
    QPointer<LocalServices> self(this);
    if (m_stopAll) {
        // The local copy keeps the outcome alive, since the first caller clears the member before
        // finishing it.
        auto joined = m_stopAll;
        co_return co_await joined->result();
    }
    // Set before the first wait: starts, restarts and switches see the flag or the raised
    // generation at their next check and stop there.
    m_isStoppingAll = true;
    m_restartByItself = 0;
    ++m_lifecycleGeneration;
    auto outcome = std::make_shared<LocalServicesOutcome>();
    m_stopAll = outcome;

    cancelPolling();
    QPointer<QProcess> process = m_serverProcess;
    QPointer<QProcess> companion = m_companionProcess;
    // Both children are signalled at once: the quit waits for the slower one, not for the sum.
    auto stop = terminate(process);
    auto stopCompanion = terminate(companion);
    const bool serverStopped = co_await std::move(stop);
    const bool companionStopped = co_await std::move(stopCompanion);
    const bool stopped = serverStopped && companionStopped;
    // Each child's phase is settled by its own result, so a companion that would not stop does not
    // keep the server from being published as stopped, nor the other way round.
    if (self && companionStopped) {
        if (companion && self->m_companionProcess == companion) {
            companion->deleteLater();
            self->m_companionProcess = nullptr;
        }
        self->setCompanionStatus(std::nullopt);
        self->setCompanion(LocalServicePhase::stopped());
        self->syncKeepAwake();
    } else if (self) {
        self->setCompanion(LocalServicePhase::failed(
            QStringLiteral("Tarsel could not confirm that the companion stopped before quit.")));
    }
    if (self) {
        if (serverStopped) {
            if (process && self->m_serverProcess == process) {
                process->deleteLater();
                self->m_serverProcess = nullptr;
            }
            self->setServer(LocalServicePhase::stopped());
        } else {
            self->setServer(LocalServicePhase::failed(
                QStringLiteral("Tarsel could not confirm that the local server stopped before quit.")));
        }
        // Lowered even after a failed stop, so that another stop or a new start can be asked for.
        self->m_isStoppingAll = false;
        self->m_stopAll.reset();
    }
    // Finished last, so callers that joined resume when the phases are already published. The
    // outcome is held locally and is answered even if this object is gone.
    outcome->finish(stopped);
    co_return stopped;
}

// Checks the path before anything is stopped, so a bad choice leaves the running server alone.
// Failures are thrown and reach the caller when it awaits the task.
QCoro::Task<> LocalServices::switchToExistingDataRoot(QString path, bool restartCompanionAfterSwitch)
{
    using Error = LocalServiceEnvironmentError;
    if (m_isStoppingAll || m_isServiceTransitionInProgress)
        throw Error(Error::Kind::dataRootRestartFailed);
    // The folder may not exist yet, but what is there must be a folder that the identity check can read.
    const QString cleaned = QDir::cleanPath(path);
    // Resolves symbolic links, so two spellings of one folder compare equal in switchDataRoot; on
    // macOS /tmp/x becomes /private/tmp/x. The result is empty for a folder that does not exist,
    // and then the cleaned path is used.
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    const QString resolved = canonical.isEmpty() ? cleaned : QDir::cleanPath(canonical);
    if (!resolved.startsWith(u'/') || !m_layout)
        throw Error(Error::Kind::invalidDataRoot);
    try {
        // Called for its exception alone; the fingerprint itself is not needed here.
        NativeMigrationArchive::fingerprintRoot(QUrl::fromLocalFile(resolved));
    } catch (const std::exception &) {
        throw Error(Error::Kind::invalidDataRoot);
    }
    auto run = switchDataRoot(resolved, restartCompanionAfterSwitch);
    co_await std::move(run);
}

// Expects an absolute, cleaned path and an existing layout, both checked by the caller. Throws
// unless the server ends up running in the folder, also when the previous one was restored.
QCoro::Task<> LocalServices::switchDataRoot(QString resolved, bool restartCompanionAfterSwitch)
{
    using Error = LocalServiceEnvironmentError;
    QPointer<LocalServices> self(this);
    const quint64 remembered = m_lifecycleGeneration;
    const std::shared_ptr<Platform::Preferences> defaults = preferences();
    const QString key = QLatin1String(LocalServiceLayout::savedDataRootPreferenceKey);

    // The folder is already in use, so nothing has to be stopped; the choice is saved once the
    // server is known to run there.
    if (QDir::cleanPath(m_layout->dataRoot) == resolved) {
        if (m_server.is(LocalServicePhase::Kind::running)) {
            defaults->setString(key, resolved);
            co_return;
        }
        auto start = startServer(false);
        co_await std::move(start);
        if (!self || self->m_lifecycleGeneration != remembered || self->m_isStoppingAll ||
            !self->m_server.is(LocalServicePhase::Kind::running))
            throw Error(Error::Kind::dataRootRestartFailed);
        defaults->setString(key, resolved);
        co_return;
    }

    m_isServiceTransitionInProgress = true;
    m_restartByItself = 0;
    // Kept whole for the way back, should the server not start in the new folder.
    const LocalServiceLayout previous = *m_layout;
    const auto transition = qScopeGuard([self] {
        if (self)
            self->m_isServiceTransitionInProgress = false;
    });

    // The companion reads the data of the server it was started with: it stops before the server moves.
    auto halt = stopCompanionForTransition(QStringLiteral(
        "Tarsel could not confirm that the companion stopped, so it kept using the current data folder."));
    // Taken once the stop has begun (it counts as a request itself): a companion start asked for from here
    // on is left to the end of the switch.
    const quint64 companionRequests = m_companionLifecycleGeneration;
    const CompanionHalt halted = co_await std::move(halt);
    if (halted != CompanionHalt::stopped)
        throw Error(Error::Kind::dataRootRestartFailed);
    const quint64 generation = ++m_lifecycleGeneration;
    const auto overtaken = [&] {
        return !self || self->m_lifecycleGeneration != generation || self->m_isStoppingAll;
    };

    const QPointer<QProcess> process = m_serverProcess;
    auto stop = terminate(process);
    const bool stopped = co_await std::move(stop);
    if (overtaken())
        throw Error(Error::Kind::dataRootRestartFailed);
    if (!stopped) {
        // The layout has not been touched yet, so a server that would not stop still matches the
        // folder shown, and a running phase stays as it is.
        if (m_server.isBusy())
            setServer(
                LocalServicePhase::failed(QStringLiteral("Tarsel could not confirm that the previous local "
                                                         "server stopped; it may still be running.")));
        if (m_companionWanted && m_server.is(LocalServicePhase::Kind::running)) {
            auto companion = startCompanion(true);
            co_await std::move(companion);
        }
        throw Error(Error::Kind::dataRootRestartFailed);
    }
    if (process && m_serverProcess == process) {
        m_serverProcess->deleteLater();
        m_serverProcess = nullptr;
    }
    setServer(LocalServicePhase::stopped());
    // The new folder goes in after the old server is confirmed gone, so the layout does not name a
    // folder that the live server is not using.
    LocalServiceLayout moved = previous;
    moved.dataRoot = resolved;
    m_layout = moved;
    m_log(QStringLiteral("moving the local server to ") + resolved);
    auto start = startServer(true);
    co_await std::move(start);
    if (overtaken())
        throw Error(Error::Kind::dataRootRestartFailed);
    if (m_server.is(LocalServicePhase::Kind::running)) {
        // Saved only now, so a folder in which the server failed to start is not remembered for
        // the next launch.
        defaults->setString(key, resolved);
        // Besides the caller's wish, a changed companion generation counts: it shows that a
        // companion was asked for during the switch, and that request is carried out here.
        if (m_companionWanted &&
            (restartCompanionAfterSwitch || m_companionLifecycleGeneration != companionRequests)) {
            auto companion = startCompanion(true);
            co_await std::move(companion);
        }
        co_return;
    }

    // Back to where it was; the saved choice is left as it stood.
    m_log(QStringLiteral("the local server did not start in ") + resolved +
          QStringLiteral("; going back to ") + previous.dataRoot);
    m_layout = previous;
    setServer(LocalServicePhase::stopped());
    auto restore = startServer(true);
    co_await std::move(restore);
    // The companion comes back to the restored server whatever restartCompanionAfterSwitch says,
    // since the switch is the reason it was stopped.
    if (!overtaken() && self->m_companionWanted) {
        auto companion = self->startCompanion(true);
        co_await std::move(companion);
    }
    // Thrown even when the old server runs again, because the caller must learn that the requested
    // folder is not in use.
    throw Error(Error::Kind::dataRootRestartFailed);
}

QCoro::Task<> LocalServices::resetDataRootPreference()
{
    using Error = LocalServiceEnvironmentError;
    const std::shared_ptr<Platform::Preferences> defaults = preferences();
    const QString key = QLatin1String(LocalServiceLayout::savedDataRootPreferenceKey);
    const std::optional<QString> before = defaults->stringValue(key);
    defaults->remove(key);
    // Holds its own copies of the store and the old value, so it still works after a wait. With
    // nothing saved before, it does nothing.
    const auto putBack = [defaults, key, before] {
        if (before)
            defaults->setString(key, *before);
    };
    const LocalServiceDiscovery discovery =
        m_options.rediscover
            ? m_options.rediscover()
            : LocalServiceLayout::discoverWithReport(LocalServiceLayout::processEnvironment(),
                                                     LocalServiceLayout::Folders::system(),
                                                     NodeRuntimeLocator::System::live());
    if (!discovery.layout) {
        putBack();
        throw Error(Error::Kind::invalidDataRoot);
    }
    try {
        auto move = switchToExistingDataRoot(discovery.layout->dataRoot, true);
        co_await std::move(move);
    } catch (...) {
        // Any failure of the switch, whatever its type, brings the old preference back before it
        // is passed on.
        putBack();
        throw;
    }
    // The switch has just saved its folder under this key, so the key is removed a second time;
    // otherwise the default folder would remain as an explicit choice.
    defaults->remove(key);
}

QCoro::Task<> LocalServices::refreshFirewallStatus(std::function<FirewallStatus(int port)> check)
{
    QPointer<LocalServices> self(this);
    // There is no program to give a verdict on without a runtime, so an earlier verdict is
    // withdrawn, and listeners are told just when there was one.
    if (!nodeRuntime()) {
        if (m_firewall) {
            m_firewall.reset();
            Q_EMIT firewallChanged();
        }
        co_return;
    }
    if (!check)
        check = [](int port) { return FirewallCheck{}.status(port); };
    const int port = m_options.companionPort;
    // The check runs on a pool thread so that it cannot hold up the event loop. It gets copies of
    // the function and the port and does not touch this object.
    QFuture<FirewallStatus> verdict = QtConcurrent::run([check, port] { return check(port); });
    const FirewallStatus status = co_await std::move(verdict);
    if (!self)
        co_return;
    // The first verdict differs from the empty value and is thus announced; an unchanged one later
    // is not.
    if (self->m_firewall != status) {
        self->m_firewall = status;
        Q_EMIT self->firewallChanged();
    }
}

// An environment variable ends at its first null character, so a credential containing one would
// reach the server cut short. Such text, empty text and bytes that are not UTF-8 are refused with
// an error that names the provider and not the content.
QString LocalServices::credentialText(const QByteArray &bytes, const QString &provider)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty() || text.contains(QChar(0)))
        throw LocalServiceEnvironmentError(LocalServiceEnvironmentError::Kind::invalidProviderCredential,
                                           provider);
    return text;
}

// Builds on a copy of the inherited environment: unwanted names go out first, then the values of
// this start are put in, then the saved credentials, so that the later steps win. Throws for an
// unusable credential or service address.
QMap<QString, QString> LocalServices::makeServerEnvironment(QMap<QString, QString> base,
                                                            const QString &staticDirectory,
                                                            const QString &userDataDirectory,
                                                            const QString &dataDirectory, int port,
                                                            const QMap<QString, QByteArray> &providerSecrets,
                                                            bool allowDevelopmentEndpointOverrides)
{
    QMap<QString, QString> environment = std::move(base);
    if (!allowDevelopmentEndpointOverrides) {
        for (const char *name : composioVariables)
            environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("ZUV_STATIC_DIR"), staticDirectory);
    environment.insert(QStringLiteral("ZUV_PORT"), QString::number(port));
    environment.insert(QStringLiteral("ZUV_USER_DATA"), userDataDirectory);
    environment.insert(QStringLiteral("ZUV_DATA_DIR"), dataDirectory);
    environment.insert(QStringLiteral("ZUV_DESKTOP_APP"), QStringLiteral("true"));
    // A value that the user set explicitly is kept; a missing or blank one gets the default.
    if (isBlank(environment.value(QStringLiteral("ZUV_PASSWORD_SIGNIN"))))
        environment.insert(QStringLiteral("ZUV_PASSWORD_SIGNIN"),
                           QLatin1String(desktopPasswordSignInDefault));

    if (const auto key = providerSecrets.constFind(QStringLiteral("composio-api"));
        key != providerSecrets.cend())
        environment.insert(QStringLiteral("COMPOSIO_API_KEY"),
                           credentialText(*key, QStringLiteral("Composio")));
    const auto token = providerSecrets.constFind(QStringLiteral("composio-broker-token"));
    if (token != providerSecrets.cend()) {
        const QString provider = QStringLiteral("Composio managed");
        const QString text = credentialText(*token, provider);
        // Compiled once and anchored at both ends, so the token has to be exactly 64 lowercase
        // hexadecimal digits; 65 digits or a capital letter make it unusable.
        static const QRegularExpression hex(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
        if (!hex.match(text).hasMatch())
            throw LocalServiceEnvironmentError(LocalServiceEnvironmentError::Kind::invalidProviderCredential,
                                               provider);
        // An address from the environment counts only when overrides are allowed. When there is
        // none, or just white space, the built-in address is used.
        QString address = allowDevelopmentEndpointOverrides
                              ? environment.value(QStringLiteral("ZUV_COMPOSIO_BROKER_URL")).trimmed()
                              : QString();
        if (address.isEmpty())
            address = QLatin1String(defaultBrokerURL);
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // https is accepted for any host, plain http for this machine alone, so the token does not
        // cross a network unencrypted. Plain http to localhost passes; plain http to another host
        // throws.
        const bool accepted =
            url.isValid() && !scheme.isEmpty() && !url.host().isEmpty() &&
            (scheme == QLatin1String("https") ||
             (scheme == QLatin1String("http") &&
              (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"))));
        if (!accepted)
            throw LocalServiceEnvironmentError(LocalServiceEnvironmentError::Kind::invalidBrokerURL);
        // Address and token go in together, after both have passed their checks, so the server
        // does not get a token paired with an inherited address that was not looked at.
        environment.insert(QStringLiteral("ZUV_COMPOSIO_BROKER_URL"), address);
        environment.insert(QStringLiteral("ZUV_COMPOSIO_BROKER_TOKEN"), text);
        return environment;
    }
    if (!allowDevelopmentEndpointOverrides) {
        environment.remove(QStringLiteral("ZUV_COMPOSIO_BROKER_TOKEN"));
        environment.remove(QStringLiteral("ZUV_COMPOSIO_BROKER_URL"));
    }
    // With overrides allowed and no saved token, the inherited service address and token pass
    // through as they are.
    return environment;
}

} // namespace TarselMacCore

#include "moc_LocalServices.cpp"
