#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace TarselMacCore {
class QuickChatController;
}

namespace TarselMac {

// The Quick chat panel: one line to type, where it goes, and a status line. It floats over every window on
// every workspace, centred on the screen under the pointer a little above the middle, and takes the
// keyboard while the app in front stays where it was. Esc hides it; the typed text stays for next time.
class QuickChatPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 520;
    // The top edge sits this share of the visible height below the visible area's top.
    static constexpr double topShare = 0.22;

    explicit QuickChatPanel(TarselMacCore::QuickChatController *controller, QWidget *parent = nullptr);

    // Placed on the screen under the pointer, shown and given the keyboard.
    void present();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    TarselMacCore::QuickChatController *m_controller;
    QLineEdit *m_field;
    QComboBox *m_target;
    QLabel *m_status;
    QProgressBar *m_progress;
};

} // namespace TarselMac
