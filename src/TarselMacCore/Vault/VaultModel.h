#pragma once

#include "TarselMacCore/Vault/VaultTransport.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The vault section's store for the server on this computer: the last status and file list, the phase of
// the last load, the progress text of the action under way and the outcome of the last action. One action
// at a time (a second one started meanwhile does nothing); loads are not guarded and the last to finish
// wins. Made by the section and replaced when the account's server changes: every operation holds the
// store by QPointer, so a reply for a dropped store touches nothing. No operation throws.
class VaultModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { unavailable, failed, loading, ready };
        Kind kind = Kind::loading;
        QString message; // unavailable and failed
        bool operator==(const Phase &) const = default;
    };

    explicit VaultModel(std::shared_ptr<const VaultTransport> transport, QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    const std::optional<VaultStatus> &status() const { return m_status; }
    const QList<VaultFile> &files() const { return m_files; }
    const std::optional<QString> &working() const { return m_working; }
    const std::optional<QString> &notice() const { return m_notice; }

    QCoro::Task<> load();
    QCoro::Task<> backUp(QUrl file);
    QCoro::Task<> restore(VaultFile file, QUrl folder);
    QCoro::Task<> importTakeout(QUrl folder);
    void dismissNotice();

Q_SIGNALS:
    void changed();

private:
    enum class Action { backUp, restore, takeout };

    static QCoro::Task<> loadIn(QPointer<VaultModel> self, std::shared_ptr<const VaultTransport> transport);
    static QCoro::Task<> actIn(QPointer<VaultModel> self, std::shared_ptr<const VaultTransport> transport,
                               Action action, QUrl url, VaultFile file);

    std::shared_ptr<const VaultTransport> m_transport;
    Phase m_phase;
    std::optional<VaultStatus> m_status;
    QList<VaultFile> m_files;
    std::optional<QString> m_working;
    std::optional<QString> m_notice;
};

} // namespace TarselMacCore
