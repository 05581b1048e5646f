/*
 * Carries out the tool-server calls over HTTP by building a request from the transport core and
 * handing both to a static coroutine that sends it and awaits the decoded reply. Listing, saving
 * and deleting share one such coroutine, since each is answered with a server list; a trial start
 * has its own result type.
 */
#include "TarselMacCore/McpServers/McpServersClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

namespace TarselMacCore {

namespace {

const QString serversPath = QStringLiteral("/api/mcp-servers");

QList<McpServer> serverList(const nlohmann::json &json)
{
    // The reply wraps the list in an object under the "servers" key.
    return ReplyReaders::listUnder<McpServer>(json, "servers");
}

} // namespace

QCoro::Task<QList<McpServer>> McpServersClient::mcpServers() const
{
    return listIn(m_core, m_core.request("GET", serversPath));
}

QCoro::Task<QList<McpServer>> McpServersClient::saveMcpServer(nlohmann::json body) const
{
    return listIn(m_core, m_core.request("POST", serversPath, {}, body));
}

QCoro::Task<QList<McpServer>> McpServersClient::deleteMcpServer(QString id) const
{
    // The id becomes part of the path, so it is checked before the request is built. This function
    // is not a coroutine: the exception leaves the call itself, before there is a task to await,
    // and callers need the call inside their try block.
    if (!ApiPath::acceptable(id, ApiPath::IdFamily::composer))
        throw TarselTransportError::badOrigin();
    return listIn(m_core, m_core.request("DELETE", serversPath + u'/' + id));
}

QCoro::Task<McpTestResult> McpServersClient::testMcpServer(QString command, QStringList args,
                                                           QMap<QString, QString> env) const
{
    // An explicit object makes an empty map serialize as {} instead of null.
    nlohmann::json environment = nlohmann::json::object();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment[it.key().toStdString()] = it.value().toStdString();
    nlohmann::json arguments = nlohmann::json::array();
    for (const QString &arg : args)
        arguments.push_back(arg.toStdString());
    const nlohmann::json body = {
        {"command", command.toStdString()}, {"args", arguments}, {"env", environment}};
    // The timeout is in milliseconds and must be set before the request is moved into testIn.
    TransportRequest request = m_core.request("POST", serversPath + QStringLiteral("/test"), {}, body);
    // A trial start waits for the program to come up and list its tools.
    request.request.setTransferTimeout(30'000);
    return testIn(m_core, std::move(request));
}

QCoro::Task<QList<McpServer>> McpServersClient::listIn(TransportCore self, TransportRequest request)
{
    // The core is a by-value parameter, so the coroutine frame holds its own copy across the await
    // and does not use the client object.
    auto sending = self.send<QList<McpServer>>(std::move(request), &serverList);
    QList<McpServer> servers = co_await std::move(sending);
    co_return servers;
}

QCoro::Task<McpTestResult> McpServersClient::testIn(TransportCore self, TransportRequest request)
{
    auto sending = self.send<McpTestResult>(std::move(request));
    McpTestResult result = co_await std::move(sending);
    co_return result;
}

} // namespace TarselMacCore
