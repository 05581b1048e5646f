#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace TarselMac {

class MacDriveConnectStepModel;

// The "Connect Google Drive" card over the whole main window, shown while the step decides to show for
// the signed-in account. It lies on a dimmed backdrop that swallows clicks, darker when the step cannot be
// put off. The step is read again for every change of account and whenever the application becomes active
// or stops being so, so a Drive connected elsewhere hides the card when the person comes back.
class DriveConnectStepOverlay : public QWidget {
    Q_OBJECT
public:
    // Takes the model as a child.
    DriveConnectStepOverlay(MacDriveConnectStepModel *model, QWidget *parent);

    MacDriveConnectStepModel *model() const { return m_model; }
    void setAccount(std::optional<TarselMacCore::ZerezuvAccount> account);

    static constexpr int cardWidth = 440;
    static constexpr double skippableBackdrop = 0.2;
    static constexpr double requiredBackdrop = 0.45;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshForKey();
    void redraw();

    MacDriveConnectStepModel *m_model;
    std::optional<TarselMacCore::ZerezuvAccount> m_account;
    bool m_active = false;
    bool m_refreshedOnce = false;
    QWidget *m_card;
    QLabel *m_title;
    QLabel *m_body;
    QLabel *m_stays;
    QLabel *m_message;
    QPushButton *m_skip;
    QPushButton *m_cancel;
    QPushButton *m_connect;
};

} // namespace TarselMac
