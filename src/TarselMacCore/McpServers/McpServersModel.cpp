/*
 * Runs the settings page's server calls and turns their outcomes into state that is announced
 * through one change signal. Each public operation forwards to a static coroutine holding a
 * guarded pointer to the model and a shared reference to the transport, so the model may be
 * destroyed while a call is pending. After every await the pointer is tested before the model is
 * touched. Successful changes replace the whole list with the one the server returned, while
 * failures leave the list as it was.
 */
#include "TarselMacCore/McpServers/McpServersModel.h"

#include "TarselMacCore/Transport/FailureSentences.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace {

// The server's own sentence when it sent one; every other failure is the one default sentence.
QString failureText(const std::exception_ptr &error)
{
    return failureSentence(FailedOperation::mcpServers, error);
}

bool isNotFound(const std::exception_ptr &error)
{
    // Rethrowing is the way to recover the concrete type from an exception_ptr. The catch-all
    // keeps other exceptions from escaping, so they simply count as not 404.
    try {
        std::rethrow_exception(error);
    } catch (const TarselTransportError &transport) {
        return transport.kind() == TarselTransportError::Kind::server && transport.status() == 404;
    } catch (...) {
    }
    return false;
}

} // namespace

QString McpServersModel::defaultFailure()
{
    // An empty optional stands for having no transport failure to describe, which selects the
    // general sentence.
    return failureSentence(FailedOperation::mcpServers, std::optional<TransportFailure>());
}

QString McpServersModel::unavailableSentence()
{
    return QStringLiteral("MCP servers are managed by whoever runs this Tarsel server.");
}

McpServersModel::McpServersModel(std::shared_ptr<const McpServersTransport> transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
}

void McpServersModel::setNotice(std::optional<QString> notice)
{
    // The signal covers everything changed so far, so callers update the list first and then set
    // the notice, giving listeners both in one go.
    m_notice = std::move(notice);
    Q_EMIT changed();
}

void McpServersModel::clearTest()
{
    m_lastTest.reset();
    Q_EMIT changed();
}

void McpServersModel::dismissNotice()
{
    setNotice(std::nullopt);
}

QCoro::Task<> McpServersModel::load()
{
    // The raw pointer becomes a QPointer in the coroutine's parameter, which turns null once the
    // model is destroyed.
    return loadIn(this, m_transport);
}

QCoro::Task<> McpServersModel::loadIn(QPointer<McpServersModel> self,
                                      std::shared_ptr<const McpServersTransport> transport)
{
    std::exception_ptr failure;
    try {
        auto listing = transport->mcpServers();
        QList<McpServer> servers = co_await std::move(listing);
        // The model may have been destroyed during the await; the reply is then dropped.
        if (!self)
            co_return;
        self->m_servers = std::move(servers);
        self->m_phase = {Phase::Kind::ready, {}};
        Q_EMIT self->changed();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A 404 is taken to mean that the server does not offer this feature, which gets its own
    // phase; every other failure is an ordinary failed load. Servers from an earlier successful
    // load stay in place either way.
    self->m_phase = isNotFound(failure) ? Phase{Phase::Kind::unavailable, unavailableSentence()}
                                        : Phase{Phase::Kind::failed, failureText(failure)};
    Q_EMIT self->changed();
}

QCoro::Task<bool> McpServersModel::save(McpServerDraft draft)
{
    return saveIn(this, m_transport, std::move(draft));
}

QCoro::Task<bool> McpServersModel::saveIn(QPointer<McpServersModel> self,
                                          std::shared_ptr<const McpServersTransport> transport,
                                          McpServerDraft draft)
{
    // Checked before the transport is used, so an invalid draft costs no request and ends as a
    // notice.
    if (auto problem = draft.problem()) {
        if (self)
            self->setNotice(*problem);
        co_return false;
    }
    std::exception_ptr failure;
    try {
        auto saving = transport->saveMcpServer(draft.body());
        QList<McpServer> servers = co_await std::move(saving);
        // The server has accepted the draft even if the model is gone, so the answer is still
        // true.
        if (!self)
            co_return true;
        self->m_servers = std::move(servers);
        self->setNotice(QStringLiteral("Saved ") + draft.name + u'.');
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->setNotice(failureText(failure));
    co_return false;
}

QCoro::Task<> McpServersModel::setEnabled(McpServer server, bool enabled)
{
    return setEnabledIn(this, m_transport, std::move(server), enabled);
}

QCoro::Task<> McpServersModel::setEnabledIn(QPointer<McpServersModel> self,
                                            std::shared_ptr<const McpServersTransport> transport,
                                            McpServer server, bool enabled)
{
    const std::optional<nlohmann::json> body = McpServerDraft::toggleBody(server, enabled);
    // No body means the entry has stored secrets, which cannot be sent back from here; the user is
    // told to edit the entry instead.
    if (!body) {
        if (self)
            self->setNotice(server.name +
                            QStringLiteral(" has secret values. Edit it and enter them again to turn it ") +
                            (enabled ? QStringLiteral("on") : QStringLiteral("off")) + u'.');
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto saving = transport->saveMcpServer(*body);
        QList<McpServer> servers = co_await std::move(saving);
        if (!self)
            co_return;
        self->m_servers = std::move(servers);
        // Unlike saving and removing, a successful switch sets no notice, so the signal is emitted
        // directly and an earlier notice stays.
        Q_EMIT self->changed();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->setNotice(failureText(failure));
}

QCoro::Task<> McpServersModel::remove(McpServer server)
{
    return removeIn(this, m_transport, std::move(server));
}

QCoro::Task<> McpServersModel::removeIn(QPointer<McpServersModel> self,
                                        std::shared_ptr<const McpServersTransport> transport,
                                        McpServer server)
{
    std::exception_ptr failure;
    try {
        // The call belongs inside the try block as well as the await, because an unacceptable id
        // can throw before a task is returned.
        auto removing = transport->deleteMcpServer(server.id);
        QList<McpServer> servers = co_await std::move(removing);
        if (!self)
            co_return;
        self->m_servers = std::move(servers);
        self->setNotice(QStringLiteral("Removed ") + server.name + u'.');
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->setNotice(failureText(failure));
}

QCoro::Task<> McpServersModel::test(McpServerDraft draft)
{
    return testIn(this, m_transport, std::move(draft));
}

QCoro::Task<> McpServersModel::testIn(QPointer<McpServersModel> self,
                                      std::shared_ptr<const McpServersTransport> transport,
                                      McpServerDraft draft)
{
    if (!self)
        co_return;
    // The full save rules apply to a trial too, so stored variables need their values entered
    // again before the program can be tried.
    if (auto problem = draft.problem()) {
        self->setNotice(*problem);
        co_return;
    }
    // Announced before the await so that listeners can show the trial as running.
    self->m_testing = true;
    Q_EMIT self->changed();
    McpTestResult result;
    try {
        auto trying =
            transport->testMcpServer(ZuzodozizOrir::UnicodeText::trimmed(
                                         draft.command, ZuzodozizOrir::UnicodeText::isHorizontalWhiteSpace),
                                     draft.args(), draft.env());
        result = co_await std::move(trying);
    } catch (...) {
        // A failed call is folded into the same result type as a trial the server reports as
        // unsuccessful, so both reach the common ending that clears the testing flag.
        result = McpTestResult{false, std::nullopt, failureText(std::current_exception())};
    }
    if (!self)
        co_return;
    // Result and flag change together before the signal, so no listener sees the trial finished
    // with the old result.
    self->m_lastTest = std::move(result);
    self->m_testing = false;
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_McpServersModel.cpp"
