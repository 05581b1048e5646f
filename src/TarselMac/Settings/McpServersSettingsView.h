#pragma once

#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMacCore/McpServers/McpServersModel.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace TarselMac {

class McpServersList;

// The "Tools (MCP)" tab. It makes one model per signed-in session (the account's origin and the start of
// its session cookie): a new sign-in, or another server, gets a fresh page that loads again; signed out it
// only asks to sign in.
class McpServersSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    struct Connection {
        TarselMacCore::ZerezuvAccount account;
        std::shared_ptr<const TarselMacCore::McpServersTransport> servers;
    };

    explicit McpServersSettingsView(QWidget *parent = nullptr);

    void setConnection(std::optional<Connection> connection);
    // A ready model shown in place of one made for the account.
    void setPreloaded(TarselMacCore::McpServersModel *model);
    McpServersList *list() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showList(TarselMacCore::McpServersModel *model);
    void dropList();

    std::optional<QString> m_identity;
    QPointer<McpServersList> m_list;
    QWidget *m_signIn = nullptr;
    QVBoxLayout *m_layout = nullptr;
    bool m_preloaded = false;
};

// The page over one model: the introduction, the notice, the servers with their switches and menus, the
// editor sheet and the removal confirmation.
class McpServersList : public QWidget {
    Q_OBJECT
public:
    explicit McpServersList(TarselMacCore::McpServersModel *model, QWidget *parent = nullptr);

    TarselMacCore::McpServersModel *model() const { return m_model; }
    void load();
    // Opens the editor for a new server, or for one listed.
    void edit(const std::optional<TarselMacCore::McpServer> &server);
    // Asks to confirm the removal of a server.
    void confirmRemoval(const TarselMacCore::McpServer &server);

private:
    void refresh();
    QWidget *row(const TarselMacCore::McpServer &server);

    TarselMacCore::McpServersModel *m_model;
    QLabel *m_notice = nullptr;
    QWidget *m_noticeRow = nullptr;
    QVBoxLayout *m_servers = nullptr;
    QWidget *m_serversHolder = nullptr;
};

// The sheet that adds or edits one server. Secret values typed here live only in its draft.
class McpServerEditor : public QDialog {
    Q_OBJECT
public:
    McpServerEditor(TarselMacCore::McpServersModel *model, TarselMacCore::McpServerDraft draft,
                    QWidget *parent);

    const TarselMacCore::McpServerDraft &draft() const { return m_draft; }

private:
    QWidget *form();
    QHBoxLayout *actionBar();
    void wireForm();
    static QCoro::Task<> saveIn(QPointer<McpServerEditor> self, TarselMacCore::McpServersModel *model,
                                TarselMacCore::McpServerDraft draft);
    void refresh();
    QPlainTextEdit *editor(const QString &title, const QString &name, QVBoxLayout *form);

    QPointer<TarselMacCore::McpServersModel> m_model;
    TarselMacCore::McpServerDraft m_draft;
    bool m_saving = false;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_command = nullptr;
    QPlainTextEdit *m_args = nullptr;
    QPlainTextEdit *m_env = nullptr;
    QLabel *m_storedNote = nullptr;
    QCheckBox *m_enabled = nullptr;
    QLabel *m_test = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_testButton = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace TarselMac
