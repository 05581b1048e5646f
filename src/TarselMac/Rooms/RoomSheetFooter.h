#pragma once

#include "TarselMacCore/Conversation/RoomSheetModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace TarselMac {

// The foot of both room sheets: the hint (advice in secondary ink, a warning in orange with a triangle),
// a progress indicator while a request runs, "Cancel" when offered and the primary button, which is the
// sheet's default (Return).
class RoomSheetFooter : public QWidget {
    Q_OBJECT
public:
    explicit RoomSheetFooter(QWidget *parent = nullptr);
    void show(const TarselMacCore::RoomSheetFooter &footer);

    QLabel *hint() const { return m_hint; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *primaryButton() const { return m_primary; }

Q_SIGNALS:
    void cancel();
    void primary();

private:
    QLabel *m_icon;
    QLabel *m_hint;
    QWidget *m_hintRow;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QPushButton *m_primary;
    std::optional<bool> m_iconWarning;
};

} // namespace TarselMac
