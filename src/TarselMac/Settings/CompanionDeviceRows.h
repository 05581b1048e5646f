#pragma once

#include "TarselMacCore/Companion/CompanionStatus.h"

#include <QList>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace TarselMac {

namespace AccountSectionKit {
class KeyedRows;
}

// The Companion tab's paired phones: one row per device id with its access and a menu to change it or to
// unpair. Rows are kept by id and rewritten in place when the companion reports a change, so the focus, an
// open menu and the hovered row stay where they are while the list is polled; only a phone that comes or
// goes adds or drops its row. The rows start operations through their signals and wait for nothing.
class CompanionDeviceRows : public QWidget {
    Q_OBJECT
public:
    explicit CompanionDeviceRows(QWidget *parent = nullptr);
    ~CompanionDeviceRows() override;

    void setDevices(const QList<TarselMacCore::CompanionDevice> &devices);
    const QList<TarselMacCore::CompanionDevice> &devices() const { return m_devices; }
    // The row of that device; null when it is not listed.
    QWidget *row(const QString &id) const;

Q_SIGNALS:
    // "Allow full access" (`limited` false) or "Limit to chats and approvals" (true).
    void accessRequested(const QString &id, bool limited);
    // "Unpair device…", with the device as it is listed now.
    void unpairRequested(const TarselMacCore::CompanionDevice &device);

protected:
    void changeEvent(QEvent *event) override;

private:
    QVBoxLayout *m_layout;
    std::unique_ptr<AccountSectionKit::KeyedRows> m_rows;
    QList<TarselMacCore::CompanionDevice> m_devices;
};

} // namespace TarselMac
