#pragma once

#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMacCore/Engines/EngineSetupTransport.h"
#include "TarselMacCore/Engines/TerminalHandoff.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TarselMac {

// The "Engines" tab: the command-line engines the account's server can run teammates on, each with its
// next set-up step. Install and sign-in commands are copied and a terminal is opened; the user pastes and
// runs them, Tarsel never does. Rows load when the tab shows, on "Refresh", and again when the account
// changes while it shows; a reply for an account that is no longer current is dropped.
class EngineSetupSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    struct Connection {
        TarselMacCore::ZerezuvAccount account;
        std::shared_ptr<const TarselMacCore::EngineSetupTransport> engines;
    };

    explicit EngineSetupSettingsView(QWidget *parent = nullptr);

    // The live session's account and its engine client (none: signed out).
    void setConnection(std::optional<Connection> connection);
    // Rows shown as they are, never asked of a server.
    void setPreloaded(QList<TarselMacCore::EngineSetupRow> rows);
    // The "server runs on this computer" answer for every row, whatever the account's origin.
    void setServerIsOnThisComputerOverride(std::optional<bool> here);
    void setHandoff(std::shared_ptr<TarselMacCore::TerminalHandoff> handoff);

    void load();
    const QList<TarselMacCore::EngineSetupRow> &rows() const { return m_rows; }
    bool serverIsOnThisComputer() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> loadIn(QPointer<EngineSetupSettingsView> self, Connection connection,
                                quint64 generation);
    static QCoro::Task<> handOffIn(QPointer<EngineSetupSettingsView> self,
                                   std::shared_ptr<TarselMacCore::TerminalHandoff> handoff,
                                   QString instanceId, QString command);
    void refresh();
    QWidget *rowView(const TarselMacCore::EngineSetupRow &row);
    QWidget *commandBlock(const TarselMacCore::EngineSetupRow &row, const QString &command,
                          const QString &action);
    void copyOnly(const QString &instanceId, const QString &command);

    std::optional<Connection> m_connection;
    std::optional<QList<TarselMacCore::EngineSetupRow>> m_preloaded;
    std::optional<bool> m_hereOverride;
    std::shared_ptr<TarselMacCore::TerminalHandoff> m_handoff;
    QList<TarselMacCore::EngineSetupRow> m_rows;
    bool m_loading = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QHash<QString, TarselMacCore::TerminalHandoffFlow::Result> m_results;

    QLabel *m_status = nullptr;
    QWidget *m_spinner = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_rowsHolder = nullptr;
    QPushButton *m_refresh = nullptr;
};

} // namespace TarselMac
