#pragma once

#include "TarselMac/Voice/FloatingVoicePanel.h"

namespace TarselMacCore {
class DictateAnywhereController;
namespace DictateAnywhereStates {
struct Listening;
}
} // namespace TarselMacCore

namespace TarselMac {

// The small floating card of dictation into any app: listening with the words so far, the words typed, or
// a notice with the words to copy. It floats near the bottom of the main screen above every window on
// every workspace and never takes the keyboard, which stays with the app being typed into; a button acts
// on the first click. It follows the controller's state.
class DictateAnywherePanel : public FloatingVoicePanel {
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

private:
    void rebuild();
    void showListening(const TarselMacCore::DictateAnywhereStates::Listening &listening);
    void place();

    TarselMacCore::DictateAnywhereController *m_controller;
};

} // namespace TarselMac
