#pragma once

#include "TarselMac/Voice/ReplySpeaker.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace TarselMacCore {
class LiveSessionModel;
class PrototypeModel;
} // namespace TarselMacCore

namespace TarselMac {

// What a main window shows: the demo while its demo flag is set, otherwise by the live session's state the
// sign-in screen (with the failure as its first error), the connecting screen or the signed-in shell.
// Exactly one of them exists at a time; it is made again only when what is shown changes.
class GateView : public QWidget {
    Q_OBJECT
public:
    enum class Slot { demo, signIn, connecting, shell };

    // `demo` is the window's demo model, shown while the demo flag is set.
    GateView(TarselMacCore::LiveSessionModel *live, TarselMacCore::PrototypeModel *demo,
             std::function<bool()> demoMode, std::function<void(bool)> setDemoMode,
             QWidget *parent = nullptr);

    // Makes the sign-in screen, given the failure to show first; without one the slot holds a plain
    // screen with the failure and the demo link.
    using SignInFactory = std::function<QWidget *(QWidget *parent, std::optional<QString> initialError)>;
    void setSignInFactory(SignInFactory factory);
    // Makes the signed-in shell; without one the slot holds a plain line naming the server.
    using ShellFactory = std::function<QWidget *(QWidget *parent)>;
    void setShellFactory(ShellFactory factory);
    // Whether the system asks for less motion, read when a screen is made.
    void setReduceMotion(std::function<bool()> reduceMotion);
    // The application's read-aloud controller, for the demo's transcript.
    void setSpeaker(ReplySpeaker *speaker) { m_speaker = speaker; }

    Slot slot() const { return m_slot; }
    QWidget *current() const { return m_current; }
    // Looks again at the demo flag and the live session.
    void refresh();

private:
    QWidget *makeSlot(Slot slot);
    // Makes the screen of `slot` again when it is the one shown (its factory changed).
    void remake(Slot slot);

    TarselMacCore::LiveSessionModel *m_live;
    TarselMacCore::PrototypeModel *m_demo;
    std::function<bool()> m_demoMode;
    std::function<void(bool)> m_setDemoMode;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_current;
    Slot m_slot = Slot::signIn;
    QString m_shownText;
    SignInFactory m_makeSignIn;
    ShellFactory m_makeShell;
    std::function<bool()> m_reduceMotion;
    QPointer<ReplySpeaker> m_speaker;
};

} // namespace TarselMac
