#pragma once

#include "TarselMac/Voice/FloatingVoicePanel.h"

class QLabel;

namespace TarselMacCore {
class SummonController;
namespace SummonPanelStates {
struct Choosing;
struct Listening;
} // namespace SummonPanelStates
} // namespace TarselMacCore

namespace TarselMac {

// The small floating card of the summon shortcut: listening with the words so far, finishing, asking where
// to save them, the saved draft or sent message, or a notice. It floats above every window on every
// workspace near the top of the screen under the pointer, and never takes the keyboard: the user keeps
// typing in the app in front, and a button acts on the first click. It follows the controller's state.
class SummonPanel : public FloatingVoicePanel {
    Q_OBJECT
public:
    static constexpr int cardWidth = 420;
    static constexpr int topGap = 64;
    static constexpr int transcriptLines = 6;
    static constexpr int chooserHeight = 180;

    explicit SummonPanel(TarselMacCore::SummonController *controller, QWidget *parent = nullptr);

    // Shows the current state: rebuilt, resized and placed, or hidden.
    void present();

private:
    void rebuild();
    void showListening(const TarselMacCore::SummonPanelStates::Listening &listening);
    void showChoosing(const TarselMacCore::SummonPanelStates::Choosing &choosing);
    // A draft saved or a message sent: the headline and "Open".
    void showDone(const QString &title);
    // The words heard so far, or `placeholder` while there are none, at most six lines, selectable.
    QLabel *transcript(const QString &text, const QString &placeholder) const;
    int textWidth() const;
    void place();

    TarselMacCore::SummonController *m_controller;
};

} // namespace TarselMac
