#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QGroupBox>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace TarselMacCore {
class VaultModel;
class VaultTransport;
} // namespace TarselMacCore

namespace TarselMac {

// Chooses a local file (or a folder) for the vault: the platform's open panel in the application, a stand-in
// in tests. No choice gives no URL.
class VaultPicker {
public:
    virtual ~VaultPicker() = default;
    virtual std::optional<QUrl> pick(bool directory, QWidget *parent) = 0;
    // A modal QFileDialog: one file, or one folder; the accept button reads "Back up" or "Choose folder".
    static std::unique_ptr<VaultPicker> fileDialog();
};

// The "Vault" section of the Local server tab. While the signed-in account's server runs on this computer it
// makes a vault store for it (a new one when the server's origin changes) and shows its status, its first 20
// files with "Restore…", "Back up a file…", "Import Google Takeout…" and a refresh, the action under way and
// the last outcome; otherwise a note says where the vault works.
class VaultSection : public QGroupBox {
    Q_OBJECT
public:
    struct Connection {
        TarselMacCore::ZerezuvAccount account;
        std::shared_ptr<const TarselMacCore::VaultTransport> transport;
    };

    static constexpr int shownFiles = 20;

    explicit VaultSection(std::unique_ptr<VaultPicker> picker, QWidget *parent = nullptr);
    ~VaultSection() override;

    // The signed-in account and its vault client; none while signed out.
    void setConnection(std::optional<Connection> connection);
    // Shows that store as it is and makes none of its own (tests and previews).
    void showPreloaded(TarselMacCore::VaultModel *model);

    TarselMacCore::VaultModel *model() const;

private:
    QWidget *readyPart();
    void addWorkingRow(QVBoxLayout *ready);
    void addFileRows(QVBoxLayout *ready);
    QWidget *noticeRow();
    void wireActions();
    struct FileRow;

    void refresh();
    void backUp();
    void importTakeout();
    void restore(int row);

    std::unique_ptr<VaultPicker> m_picker;
    QPointer<TarselMacCore::VaultModel> m_preloaded;
    std::unique_ptr<TarselMacCore::VaultModel> m_own;
    QString m_origin; // of the store this section made

    QLabel *m_note = nullptr;
    QProgressBar *m_loading = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_ready = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_backUp = nullptr;
    QPushButton *m_takeout = nullptr;
    QToolButton *m_refresh = nullptr;
    QWidget *m_workingRow = nullptr;
    QLabel *m_working = nullptr;
    QList<FileRow *> m_rows;
    QWidget *m_noticeRow = nullptr;
    QLabel *m_notice = nullptr;
};

} // namespace TarselMac
