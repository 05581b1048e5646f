#pragma once

#include "TarselMacCore/McpServers/McpServersTransport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The state behind the "Tools (MCP)" settings page. Every failure ends in state (the phase for the list,
// the notice for changes, the last test for a trial), never in a thrown error; validation failures never
// reach the server. Overlapping calls are not fenced: each result is applied when it arrives.
class McpServersModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { loading, ready, unavailable, failed };
        Kind kind = Kind::loading;
        QString message; // unavailable and failed
        bool operator==(const Phase &) const = default;
    };

    static QString defaultFailure();
    static QString unavailableSentence();

    explicit McpServersModel(std::shared_ptr<const McpServersTransport> transport, QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    const QList<McpServer> &servers() const { return m_servers; }
    const std::optional<QString> &notice() const { return m_notice; }
    bool testing() const { return m_testing; }
    const std::optional<McpTestResult> &lastTest() const { return m_lastTest; }

    QCoro::Task<> load();
    // True when the server accepted the draft.
    QCoro::Task<bool> save(McpServerDraft draft);
    QCoro::Task<> setEnabled(McpServer server, bool enabled);
    QCoro::Task<> remove(McpServer server);
    QCoro::Task<> test(McpServerDraft draft);
    void clearTest();
    void dismissNotice();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> loadIn(QPointer<McpServersModel> self,
                                std::shared_ptr<const McpServersTransport> transport);
    static QCoro::Task<bool> saveIn(QPointer<McpServersModel> self,
                                    std::shared_ptr<const McpServersTransport> transport,
                                    McpServerDraft draft);
    static QCoro::Task<> setEnabledIn(QPointer<McpServersModel> self,
                                      std::shared_ptr<const McpServersTransport> transport, McpServer server,
                                      bool enabled);
    static QCoro::Task<> removeIn(QPointer<McpServersModel> self,
                                  std::shared_ptr<const McpServersTransport> transport, McpServer server);
    static QCoro::Task<> testIn(QPointer<McpServersModel> self,
                                std::shared_ptr<const McpServersTransport> transport, McpServerDraft draft);
    void setNotice(std::optional<QString> notice);

    std::shared_ptr<const McpServersTransport> m_transport;
    Phase m_phase;
    QList<McpServer> m_servers;
    std::optional<QString> m_notice;
    bool m_testing = false;
    std::optional<McpTestResult> m_lastTest;
};

} // namespace TarselMacCore
