#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace TarselMacCore {
class LocalServices;
}

namespace TarselMac {

// The local server's state on the sign-in card, as the local services publish it: starting, updating its
// data with its progress, or failed with the server's own sentence and "Try again". Hidden while the
// server runs or was never started.
class LocalServerStatusView : public QFrame {
    Q_OBJECT
public:
    explicit LocalServerStatusView(TarselMacCore::LocalServices *services, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::LocalServices> m_services;
    QLabel *m_text = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_tryAgain = nullptr;
};

} // namespace TarselMac
