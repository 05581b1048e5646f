#pragma once

#include <QWidget>

class QVBoxLayout;

namespace TarselMacCore {
class DictateAnywhereController;
}

namespace TarselMac {

// The small floating card of dictation into any app: listening with the words so far, the words typed, or
// a notice with the words to copy. It floats near the bottom of the main screen above every window on
// every workspace and never takes the keyboard, which stays with the app being typed into; a button acts
// on the first click. It follows the controller's state.
class DictateAnywherePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 360;
    static constexpr int bottomGap = 96;
    static constexpr int transcriptLines = 4;
    static constexpr int noticeTextLines = 6;

    explicit DictateAnywherePanel(TarselMacCore::DictateAnywhereController *controller,
                                  QWidget *parent = nullptr);

    // Shows the current state: rebuilt, resized and placed, or hidden.
    void present();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void place();

    TarselMacCore::DictateAnywhereController *m_controller;
    QWidget *m_card;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
