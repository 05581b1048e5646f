#pragma once

#include <QWidget>

class QVBoxLayout;

namespace TarselMacCore {
class SummonController;
}

namespace TarselMac {

// The small floating card of the summon shortcut: listening with the words so far, finishing, asking where
// to save them, the saved draft or sent message, or a notice. It floats above every window on every
// workspace near the top of the screen under the pointer, and never takes the keyboard: the user keeps
// typing in the app in front, and a button acts on the first click. It follows the controller's state.
class SummonPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 420;
    static constexpr int topGap = 64;
    static constexpr int transcriptLines = 6;
    static constexpr int chooserHeight = 180;

    explicit SummonPanel(TarselMacCore::SummonController *controller, QWidget *parent = nullptr);

    // Shows the current state: rebuilt, resized and placed, or hidden.
    void present();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void place();

    TarselMacCore::SummonController *m_controller;
    QWidget *m_card;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
