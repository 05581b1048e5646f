#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class KavriMacBridge;
}

namespace TarselMac {

class FlowerView;

// The "Tarsel Kavri" tab: the talk board's status, the boards a scan found with a button each to connect
// or disconnect, "Find nearby" and "Forget boards". It keeps nothing of its own: every change of the
// bridge redraws it and every button calls the bridge.
class KavriSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit KavriSettingsView(TarselMacCore::KavriMacBridge &bridge, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::KavriMacBridge> m_bridge;
    FlowerView *m_flower;
    QLabel *m_title;
    QLabel *m_state;
    QLabel *m_empty;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QPushButton *m_find;
    QPushButton *m_forget;
};

} // namespace TarselMac
