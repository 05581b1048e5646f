#pragma once

#include "TarselMacCore/McpServers/McpServerRecords.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// The server calls behind the MCP tool-server settings; failures are TarselTransportError.
class McpServersTransport {
public:
    virtual ~McpServersTransport() = default;
    virtual QCoro::Task<QList<McpServer>> mcpServers() const = 0;
    // Returns the server's complete new list.
    virtual QCoro::Task<QList<McpServer>> saveMcpServer(nlohmann::json body) const = 0;
    // An id outside the id rule is refused (`badOrigin`) before any request.
    virtual QCoro::Task<QList<McpServer>> deleteMcpServer(QString id) const = 0;
    // Starts the server once and lists its tools (30 s).
    virtual QCoro::Task<McpTestResult> testMcpServer(QString command, QStringList args,
                                                     QMap<QString, QString> env) const = 0;
};

} // namespace TarselMacCore
