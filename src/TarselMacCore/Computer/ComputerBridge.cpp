/*
 * Runs the bridge script as a child process and talks to it over HTTP on a loopback port. start()
 * launches it with a new token and reads /state until it answers; a timer then repeats that read.
 * Commands go through perform(), which takes the new state or a failure text from the reply.
 * m_process names the current child: it is set after the launch and cleared by stop() or by the
 * child's exit, and start() compares against it after its waits. changed() tells listeners that
 * the fields may differ.
 */
#include "TarselMacCore/Computer/ComputerBridge.h"

#include "TarselMacCore/Transport/CheckedLoopbackProxy.h"

#include "Platform/ChildProcess.h"
#include "Platform/LoopbackListener.h"
#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

namespace TarselMacCore {

namespace {

constexpr int requestTimeoutMs = 25000;
// Marks the periodic state reads, which a stop cancels.
constexpr auto pollAttribute = QNetworkRequest::User;

// 64 lower hexadecimal digits from the system's random source; new at every start, never stored.
QString randomToken()
{
    // Eight words of 32 bits make 32 bytes, hence 64 digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QString trimmedLines(const QString &text)
{
    return text.trimmed();
}

} // namespace

ComputerBridge::ComputerBridge(std::optional<LocalServiceLayout> layout, Log log, QObject *parent)
    : ComputerBridge(std::move(layout), std::move(log), Options(), parent)
{
}

ComputerBridge::ComputerBridge(std::optional<LocalServiceLayout> layout, Log log, Options options,
                               QObject *parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_log(log ? std::move(log) : Log([](const QString &) {}))
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
    , m_poller(new QTimer(this))
{
    m_network->setCookieJar(new ZuzodozizOrir::RefusingCookieJar(m_network));
    // A redirect is not followed: its 3xx status comes back to request(), which treats it as a
    // refusal, so the token travels to no other address.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Its tokens reach only this user's programs, even when another takes the port meanwhile.
    m_network->setProxyFactory(new CheckedLoopbackProxy::Factory);
    m_poller->setInterval(m_options.pollInterval);
    connect(m_poller, &QTimer::timeout, this, [this] {
        // The task is let go, and the coroutine runs on by itself; poll() guards against this
        // object ending meanwhile.
        auto cycle = poll();
        Q_UNUSED(cycle);
    });
    // stop() may block for the whole grace period, so quitting can take that long. Without an
    // application object there is no quit signal, and the owner has to call stop().
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ComputerBridge::stop);
}

ComputerBridge::~ComputerBridge()
{
    // The child outlives a controller that ends without stopping it; its input closes with the process.
    if (m_process) {
        // Still a child of this object, the QProcess would be deleted with it, and its destructor
        // kills a running program. Disconnecting keeps the handlers from running on an object that
        // is gone.
        m_process->disconnect(this);
        m_process->setParent(nullptr);
    }
}

bool ComputerBridge::hasProcess() const
{
    return m_process != nullptr;
}

std::optional<QString> ComputerBridge::entry() const
{
    // A script path given in the options decides alone: if no file is there, the result is
    // nothing, and the layout is not tried.
    if (m_options.entry)
        return QFileInfo(*m_options.entry).isFile() ? m_options.entry : std::nullopt;
    if (!m_layout)
        return std::nullopt;
    // The script is looked for next to the server's folder: "/app/server/main.mjs" leads to
    // "/app/bridge/host.mjs".
    QDir folder = QFileInfo(m_layout->serverEntry).absoluteDir();
    if (!folder.cdUp())
        return std::nullopt;
    const QString script = folder.filePath(QStringLiteral("bridge/host.mjs"));
    if (!QFileInfo(script).isFile())
        return std::nullopt;
    return script;
}

void ComputerBridge::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<> ComputerBridge::start()
{
    // This object can be destroyed while the coroutine waits, so the pointer is tested after each
    // wait before a member is touched.
    QPointer<ComputerBridge> self(this);
    if (m_process)
        co_return;
    const std::optional<QString> script = entry();
    // The layout is needed even when the options name the script, because it supplies the node
    // program and the user data folder.
    if (!m_layout || !script) {
        setLastError(QStringLiteral("The computer bridge is missing from this build."));
        co_return;
    }
    m_token = randomToken();
    // Otherwise the words of an earlier child could end up in this one's exit sentence.
    m_lastWords.reset();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARSEL_USER_DATA"), m_layout->userData);
    environment.insert(QStringLiteral("TARSEL_BRIDGE_CONTROL_PORT"), QString::number(m_options.port));
    // The child gets its port and token through the environment; its command line holds just the
    // script path.
    environment.insert(QStringLiteral("TARSEL_BRIDGE_TOKEN"), m_token);

    // The exit handler may schedule this process for deletion during one of the waits below, so
    // the coroutine holds a guarded pointer.
    QPointer<QProcess> process = new QProcess(this);
    process->setProcessEnvironment(environment);
    process->setProgram(m_layout->node);
    process->setArguments({*script});
    if (m_layout->workingDirectory)
        process->setWorkingDirectory(*m_layout->workingDirectory);
    // Error output joins standard output, so the one reader below and the last read in
    // childExited() see both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    Platform::endWithApplication(*process);
    // Each read is passed on by itself: a line split across two reads is logged as two pieces, and a read
    // that is not UTF-8 is dropped.
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (!process)
            return;
        const QByteArray bytes = process->readAllStandardOutput();
        if (bytes.isEmpty())
            return;
        // Stateless means nothing is carried over between reads: a character cut off at the end of
        // a read counts as an error too.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return;
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            m_log(line);
            // The words after the prefix are kept for exitSentence(), the latest line winning:
            // "bridge: no display" leaves "no display". The same prefix is spelled out again in
            // childExited().
            static const QString own = QStringLiteral("bridge: ");
            if (line.startsWith(own) && line.size() > own.size())
                m_lastWords = line.mid(own.size()).trimmed();
        }
    });
    connect(process, &QProcess::finished, this, [self, process] {
        if (self && process)
            self->childExited(process);
        if (process)
            process->deleteLater();
    });
    auto launch = qCoro(process.data()).start();
    const bool launched = co_await std::move(launch);
    if (!self)
        co_return;
    if (!launched) {
        const QString description = process ? process->errorString() : QString();
        // A program that fails to start never emits finished(), so the handler above will not
        // delete it.
        if (process)
            process->deleteLater();
        setLastError(QStringLiteral("The computer bridge could not be launched: ") + description);
        co_return;
    }
    // Until this point perform() answers that the bridge is not running.
    m_process = process;
    Q_EMIT changed();

    // A port with no listener of ours, a failed request and an unreadable state each cost one try
    // and one pause, so the longest wait is the tries times the pause plus the time the requests
    // take.
    for (int attempt = 0; attempt < readinessTries; ++attempt) {
        if (!process || process->state() != QProcess::Running || self->m_process != process)
            co_return; // the exit handler reports
        // Nothing is sent, token included, to a listener of another user.
        if (Platform::LoopbackListener::of(self->m_options.port).isOurs()) {
            try {
                auto read = self->request(QStringLiteral("GET"), QStringLiteral("/state"), std::nullopt);
                const QByteArray bytes = co_await std::move(read);
                if (!self)
                    co_return;
                const ComputerBridgeState state =
                    ComputerBridgeState::fromJson(ZuzodozizOrir::Json::parseOrThrow(bytes));
                // stop() may have run during the read. Taking the reply then would mark a stopped
                // bridge as running and restart its timer.
                if (self->m_process != process)
                    co_return;
                self->m_state = state;
                self->m_running = true;
                self->m_lastError.reset();
                self->startPolling();
                Q_EMIT self->changed();
                co_return;
            } catch (const std::exception &) {
                // not ready yet
            }
            if (!self)
                co_return;
        }
        auto pause = QCoro::sleepFor(self->m_options.readinessPause);
        co_await std::move(pause);
        if (!self)
            co_return;
    }
    if (self->m_process != process)
        co_return;
    // The order is free of conflict: stop() leaves m_lastError alone, and it clears m_process
    // before ending the child, so childExited() does not replace this sentence with an exit
    // message.
    self->setLastError(QStringLiteral("The computer bridge did not come up in time (port ") +
                       QString::number(self->m_options.port) + QStringLiteral(" busy?)."));
    self->stop();
}

void ComputerBridge::childExited(QProcess *process)
{
    // stop() has already let go of a child it ends, so an exit that was asked for is not reported
    // as an error.
    if (m_process != process)
        return;
    // The fields are cleared before setLastError() emits changed(), so listeners find the bridge
    // already stopped.
    m_process = nullptr;
    m_running = false;
    m_poller->stop();
    // Whatever is still unread holds the program's last words.
    const QByteArray rest = process->readAllStandardOutput();
    for (const QByteArray &line : rest.split('\n')) {
        if (line.isEmpty())
            continue;
        m_log(QString::fromUtf8(line));
        // The prefix is 8 characters long; a line with nothing after it leaves the earlier words
        // in place.
        if (line.startsWith("bridge: ") && line.size() > 8)
            m_lastWords = QString::fromUtf8(line.mid(8)).trimmed();
    }
    setLastError(exitSentence(process->exitCode(), m_lastWords));
}

QString ComputerBridge::exitSentence(int exitCode, const std::optional<QString> &lastWords)
{
    const QString stopped = QStringLiteral("The computer bridge stopped (exit %1)").arg(exitCode);
    // With no words and exit code 1 the sentence is "The computer bridge stopped (exit 1)."
    if (!lastWords || lastWords->isEmpty())
        return stopped + u'.';
    static const QRegularExpression portInUse(QRegularExpression::anchoredPattern(
        QStringLiteral("cannot listen on [^ ]*:([0-9]{1,5}): EADDRINUSE")));
    if (const QRegularExpressionMatch match = portInUse.match(*lastWords); match.hasMatch())
        return stopped + QStringLiteral(": port ") + match.captured(1) +
               Platform::PlatformWords::local(
                   QStringLiteral(" of this Mac is in use by another program. Quit that program, then start "
                                  "the bridge again."));
    return stopped + QStringLiteral(": ") + *lastWords;
}

void ComputerBridge::startPolling()
{
    m_poller->start();
}

QCoro::Task<> ComputerBridge::poll()
{
    QPointer<ComputerBridge> self(this);
    if (!m_process)
        co_return;
    try {
        // The last argument marks the read as periodic, which is how stop() finds it among the
        // open replies.
        auto read = request(QStringLiteral("GET"), QStringLiteral("/state"), std::nullopt, true);
        const QByteArray bytes = co_await std::move(read);
        const ComputerBridgeState state =
            ComputerBridgeState::fromJson(ZuzodozizOrir::Json::parseOrThrow(bytes));
        if (!self)
            co_return;
        self->m_state = state;
        Q_EMIT self->changed();
    } catch (const std::exception &) {
        // a failed cycle changes nothing; the next one tries again
    }
}

void ComputerBridge::stop()
{
    m_poller->stop();
    // A state read still on its way belongs to the bridge being stopped: it must not bring that state back.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
        if (reply->request().attribute(pollAttribute).toBool())
            reply->abort();
    }
    QProcess *process = m_process;
    // With no child the timer and the reads have still been ended, but changed() is not emitted.
    if (!process)
        return;
    // This must come before the waits below: they can emit finished() from within, and
    // childExited() would then report this stop as a failure.
    m_process = nullptr;
    process->closeWriteChannel();
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        // Blocks the calling thread in steps of at most 50 ms until the child ends or the grace
        // period is over; after that it is killed and given up to one more second.
        const QDeadlineTimer grace(m_options.stopGrace);
        while (process->state() != QProcess::NotRunning && !grace.hasExpired()) {
            if (process->waitForFinished(50))
                break;
        }
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
    // m_state and m_lastError keep their last values, so a reader has to look at the running flag
    // as well.
    m_running = false;
    Q_EMIT changed();
}

QCoro::Task<QByteArray> ComputerBridge::request(QString method, QString path,
                                                std::optional<nlohmann::json> body, bool isPoll)
{
    // The token goes only to a listener of this user: the bridge may have ended and another user's program
    // taken its port since the last request.
    const Platform::LoopbackListener listener = Platform::LoopbackListener::of(m_options.port);
    if (!listener.isOurs())
        throw std::runtime_error(listener.refusal().toStdString());
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_options.port) + path));
    // Aborts the request when no data moves for 25 seconds; the caller then gets an exception like
    // that of any other failed connection.
    request.setTransferTimeout(requestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
    request.setAttribute(pollAttribute, isPoll);
    QByteArray payload;
    // A command without a body, such as /unpair, is sent with an empty payload and no content
    // type.
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = ZuzodozizOrir::Json::serialize(*body);
    }
    const QPointer<QNetworkReply> reply = m_network->sendCustomRequest(request, method.toLatin1(), payload);
    co_await reply.data();
    // The reply belongs to the network manager and is deleted along with it, so it can be gone
    // after the wait.
    if (!reply)
        throw std::runtime_error("The computer bridge did not answer.");
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, for instance because the connection was refused.
    // That is a runtime_error with Qt's text, while an answer outside 200 to 299 becomes a
    // BridgeError with the bridge's own words.
    if (!status.isValid())
        throw std::runtime_error(reply->errorString().toStdString());
    const QByteArray bytes = reply->readAll();
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw BridgeError(refusalMessage(code, bytes));
    co_return bytes;
}

QString ComputerBridge::refusalMessage(int status, const QByteArray &body)
{
    // A body of {"error": "Code expired"} gives "Code expired"; a body that is no JSON object, or
    // has no such text, gives "The computer bridge answered 502." for status 502.
    if (const auto json = ZuzodozizOrir::Json::parse(body); json && json->is_object()) {
        if (const auto error = ZuzodozizOrir::Json::lenient<QString>(*json, "error"))
            return *error;
    }
    return QStringLiteral("The computer bridge answered ") + QString::number(status) + u'.';
}

QCoro::Task<> ComputerBridge::perform(QString method, QString path, std::optional<nlohmann::json> body)
{
    QPointer<ComputerBridge> self(this);
    if (!m_process) {
        setLastError(QStringLiteral("The computer bridge is not running."));
        co_return;
    }
    m_busy = true;
    Q_EMIT changed();
    // The outcome is held in locals until it is known that this object still exists; after the try
    // block exactly one of the two is set.
    std::optional<QString> failure;
    std::optional<ComputerBridgeState> state;
    try {
        auto send = request(std::move(method), std::move(path), std::move(body));
        const QByteArray bytes = co_await std::move(send);
        // The reply to each command must itself be a full bridge state; a 2xx answer that cannot
        // be read as one counts as a failure.
        state = ComputerBridgeState::fromJson(ZuzodozizOrir::Json::parseOrThrow(bytes));
    } catch (const BridgeError &error) {
        failure = error.message;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Success replaces the state and clears the old error. A failure sets the error but keeps the
    // last known state, so the display does not fall back to blank.
    if (state) {
        self->m_state = *state;
        self->m_lastError.reset();
    } else {
        self->m_lastError = failure;
    }
    self->m_busy = false;
    Q_EMIT self->changed();
}

QCoro::Task<ComputerBridgeState> ComputerBridge::refresh()
{
    QPointer<ComputerBridge> self(this);
    // Unlike poll() and perform(), this lets a failure reach the caller as an exception and leaves
    // m_lastError and m_busy untouched.
    auto read = request(QStringLiteral("GET"), QStringLiteral("/state"), std::nullopt);
    const QByteArray bytes = co_await std::move(read);
    const ComputerBridgeState state = ComputerBridgeState::fromJson(ZuzodozizOrir::Json::parseOrThrow(bytes));
    if (self) {
        self->m_state = state;
        Q_EMIT self->changed();
    }
    // The caller gets the state even when this object ended during the wait.
    co_return state;
}

nlohmann::json ComputerBridge::pairBody(const QString &code, const QString &label,
                                        const std::optional<QString> &cloudURL)
{
    nlohmann::json body = nlohmann::json::object();
    body["code"] = code.trimmed().toStdString();
    body["label"] = label.toStdString();
    // An absent or empty address leaves the key out altogether.
    if (cloudURL && !cloudURL->isEmpty())
        body["cloudUrl"] = cloudURL->toStdString();
    return body;
}

nlohmann::json ComputerBridge::linkBody(const ComputerLinkRequest &request, const QString &machineId,
                                        const QString &label)
{
    nlohmann::json body = nlohmann::json::object();
    body["code"] = request.code.toStdString();
    body["cloudUrl"] = request.api.toString(QUrl::FullyEncoded).toStdString();
    body["machineId"] = machineId.toStdString();
    body["label"] = label.toStdString();
    return body;
}

std::optional<nlohmann::json> ComputerBridge::registrationBody(const ZerezuvAccount &account,
                                                               const QString &installID, const QString &label)
{
    const QString origin = account.origin.trimmed();
    // Strict parsing rejects a malformed origin instead of repairing it.
    const QUrl url(origin, QUrl::StrictMode);
    if (origin.isEmpty() || !url.isValid())
        return std::nullopt;
    // The body below carries the account's cookie, so an http origin yields no body at all.
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    // Braces and upper case are accepted here; the body then gets the one form with lower-case
    // digits and no braces.
    const QUuid install = QUuid::fromString(installID);
    if (install.isNull())
        return std::nullopt;
    if (account.cookieName.isEmpty() || account.cookieValue.isEmpty())
        return std::nullopt;
    QString name = trimmedLines(label);
    // A label of white space alone falls back to a default name. Further down the name is cut to
    // 80 UTF-16 units.
    if (name.isEmpty())
        name = Platform::PlatformWords::local(QStringLiteral("My Mac"));
    nlohmann::json body = nlohmann::json::object();
    body["cloudUrl"] = origin.toStdString();
    body["cookie"] = QString(account.cookieName + u'=' + account.cookieValue).toStdString();
    body["installId"] = install.toString(QUuid::WithoutBraces).toLower().toStdString();
    body["label"] = name.left(80).toStdString();
    return body;
}

QCoro::Task<> ComputerBridge::pair(QString code, QString label, std::optional<QString> cloudURL)
{
    return perform(QStringLiteral("POST"), QStringLiteral("/pair"), pairBody(code, label, cloudURL));
}

QCoro::Task<bool> ComputerBridge::link(ComputerLinkRequest request,
                                       std::shared_ptr<Platform::Preferences> defaults)
{
    QPointer<ComputerBridge> self(this);
    // The preferences are dereferenced at once, so the pointer must not be null.
    const QString machine = ComputerLink::machineId(*defaults);
    auto send = perform(QStringLiteral("POST"), QStringLiteral("/link"),
                        linkBody(request, machine, ComputerLink::macName()));
    co_await std::move(send);
    // True needs all three: this object still exists, the command left no error and the new state
    // says paired. A bridge that is not running leaves an error and so gives false.
    co_return self && !self->m_lastError && self->m_state.paired;
}

QCoro::Task<> ComputerBridge::registerSignedIn(ZerezuvAccount account, QString installID, QString label)
{
    QPointer<ComputerBridge> self(this);
    const auto body = registrationBody(account, installID, label);
    // Ends silently without a usable account or a running bridge, where pair() would leave a "not
    // running" error for the user.
    if (!body || !m_process)
        co_return;
    auto send = perform(QStringLiteral("POST"), QStringLiteral("/register"), *body);
    co_await std::move(send);
}

QCoro::Task<> ComputerBridge::unpairSignedIn()
{
    QPointer<ComputerBridge> self(this);
    // Silent as in registerSignedIn(); unpair() below reports a bridge that is not running.
    if (!m_process)
        co_return;
    auto send = perform(QStringLiteral("POST"), QStringLiteral("/unpair-signed-in"), std::nullopt);
    co_await std::move(send);
}

QCoro::Task<> ComputerBridge::unpair()
{
    return perform(QStringLiteral("POST"), QStringLiteral("/unpair"), std::nullopt);
}

QCoro::Task<> ComputerBridge::setFullAccess(bool value)
{
    nlohmann::json body = nlohmann::json::object();
    // The access flag shown afterwards comes from the state in the reply, not from this value.
    body["value"] = value;
    return perform(QStringLiteral("POST"), QStringLiteral("/full-access"), std::move(body));
}

QCoro::Task<> ComputerBridge::openBrowser()
{
    return perform(QStringLiteral("POST"), QStringLiteral("/open-browser"), std::nullopt);
}

} // namespace TarselMacCore

#include "moc_ComputerBridge.cpp"
