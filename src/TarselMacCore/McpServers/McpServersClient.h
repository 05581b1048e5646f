/*
 * Declares the network implementation of the tool-server transport interface, which keeps a
 * transport core and builds each call's request from it.
 */
#pragma once

#include "TarselMacCore/McpServers/McpServersTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The MCP tool-server family of the account's server (/api/mcp-servers).
class McpServersClient final : public McpServersTransport {
public:
    explicit McpServersClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QList<McpServer>> mcpServers() const override;
    QCoro::Task<QList<McpServer>> saveMcpServer(nlohmann::json body) const override;
    QCoro::Task<QList<McpServer>> deleteMcpServer(QString id) const override;
    QCoro::Task<McpTestResult> testMcpServer(QString command, QStringList args,
                                             QMap<QString, QString> env) const override;

private:
    // Static, with the core passed by value, so a running call does not depend on this object
    // staying alive.
    static QCoro::Task<QList<McpServer>> listIn(TransportCore core, TransportRequest request);
    static QCoro::Task<McpTestResult> testIn(TransportCore core, TransportRequest request);

    // Copied into each call's coroutine.
    TransportCore m_core;
};

} // namespace TarselMacCore
