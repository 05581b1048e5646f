#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QWidget>

#include <optional>

namespace TarselMac {

// Offers the "Connect Google Drive" step for the signed-in account once the Drive step decides to show;
// that decision arrives with the Drive backup, so for now it shows nothing.
class DriveConnectStepOverlay : public QWidget {
public:
    explicit DriveConnectStepOverlay(std::optional<TarselMacCore::ZerezuvAccount> account,
                                     QWidget *parent = nullptr)
        : QWidget(parent)
        , m_account(std::move(account))
    {
        setObjectName(QStringLiteral("driveConnectStep"));
        hide();
    }

private:
    std::optional<TarselMacCore::ZerezuvAccount> m_account;
};

} // namespace TarselMac
