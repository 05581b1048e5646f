/*
 * Chooses one screen from the demo flag and the live session's state and swaps it into a layout
 * without margins. Control runs through refresh, which works out a slot and a text, compares them
 * with what is shown, and has makeSlot build a replacement only when they differ. The session's
 * change signal leads there by itself, but the demo flag is not watched, so whoever changes it
 * must see that refresh is called. Replacing a factory goes through remake, which drops the
 * affected screen first so that the comparison cannot keep it.
 */
#include "TarselMac/Window/GateView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Demo/DemoWorkspaceView.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Window/ConnectingView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::ConnectionState;
using TarselMacCore::LiveSessionModel;

namespace {

QLabel *centredLabel(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = PageKit::wrappedLabel(text, parent, name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A centred column for the screens that hold only a few lines.
QVBoxLayout *centredColumn(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 0, 24, 0);
    // Only the upper stretch is added here; callers add the lower one after their last widget, or
    // the lines would sit at the bottom.
    layout->addStretch();
    return layout;
}

} // namespace

GateView::GateView(LiveSessionModel *live, TarselMacCore::PrototypeModel *demo,
                   std::function<bool()> demoMode, std::function<void(bool)> setDemoMode, QWidget *parent)
    : QWidget(parent)
    , m_live(live)
    , m_demo(demo)
    , m_demoMode(std::move(demoMode))
    , m_setDemoMode(std::move(setDemoMode))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("gate"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Other kinds of session change are ignored, as they affect neither the slot nor the text.
    QObject::connect(m_live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
        if (changes & (LiveSessionModel::StateChanged | LiveSessionModel::AccountChanged))
            refresh();
    });
    // No factory is set yet, so a sign-in or shell screen made here is the plain one until its
    // setter remakes it.
    refresh();
}

void GateView::setSignInFactory(SignInFactory factory)
{
    m_makeSignIn = std::move(factory);
    remake(Slot::signIn);
}

void GateView::setShellFactory(ShellFactory factory)
{
    m_makeShell = std::move(factory);
    remake(Slot::shell);
}

void GateView::setReduceMotion(std::function<bool()> reduceMotion)
{
    m_reduceMotion = std::move(reduceMotion);
    remake(Slot::demo);
}

void GateView::remake(Slot slot)
{
    // Clearing the pointer is what forces the rebuild: slot and text are unchanged, so refresh
    // would otherwise return early. When another slot is shown nothing is dropped, and the new
    // factory is used the next time its screen is made.
    if (m_slot == slot && m_current) {
        m_current->hide();
        m_current->deleteLater();
        m_current = nullptr;
    }
    refresh();
}

void GateView::refresh()
{
    Slot slot = Slot::signIn;
    QString text;
    const ConnectionState &state = m_live->state();
    // The demo flag outranks the session, so a session that fails or goes live meanwhile leaves
    // the demo in place.
    if (m_demoMode()) {
        slot = Slot::demo;
    } else if (state.is(ConnectionState::Kind::failed)) {
        // The slot stays at its starting value, signIn; the text carries the failure to that
        // screen.
        text = state.text;
    } else if (state.is(ConnectionState::Kind::connecting)) {
        slot = Slot::connecting;
        // The server's name serves as the text, so connecting to a different server makes a new
        // screen with the right title.
        text = m_live->connectingServerName().value_or(QString());
    } else if (state.is(ConnectionState::Kind::live) || state.is(ConnectionState::Kind::degraded)) {
        // A degraded session keeps the shell. Going from live to degraded and back gives the same
        // slot and an empty text each time, so the shell and its contents survive a dropped
        // connection.
        slot = Slot::shell;
    }
    // The pointer clears itself when the screen is deleted elsewhere, and then a new one is made
    // even for an equal slot and text.
    if (m_current && slot == m_slot && text == m_shownText)
        return;
    // Both are stored before makeSlot runs, because its sign-in branch reads the failure from
    // m_shownText.
    m_slot = slot;
    m_shownText = text;
    if (m_current) {
        // Hidden now, deleted later: the old screen may be the sender of what changed the gate.
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = makeSlot(slot);
    m_layout->addWidget(m_current);
}

QWidget *GateView::makeSlot(Slot slot)
{
    // A container for the screens built here. The branches that get a complete widget from
    // elsewhere delete it first, or it would stay behind as an empty child of the gate.
    auto *widget = new QWidget(this);
    switch (slot) {
    case Slot::demo: {
        widget->setObjectName(QStringLiteral("gate.demo"));
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        // Motion counts as not reduced while no function is set. It is asked once per screen, so a
        // later change of the system setting shows only when the demo is made again.
        auto *demo = new DemoWorkspaceView(m_demo, m_setDemoMode, widget, m_reduceMotion && m_reduceMotion());
        demo->setSpeaker(m_speaker);
        layout->addWidget(demo);
        return widget;
    }
    case Slot::signIn: {
        if (m_makeSignIn) {
            delete widget;
            // An empty text becomes no error at all, so the form can tell a plain start from a
            // failure.
            QWidget *form = m_makeSignIn(this, m_shownText.isEmpty() ? std::nullopt
                                                                     : std::optional<QString>(m_shownText));
            // The slot is marked with a property, which leaves the object name the factory chose
            // untouched.
            form->setProperty("gateSlot", QStringLiteral("gate.signIn"));
            return form;
        }
        // Without a sign-in coordinator (tests of the gate alone): the failure and the demo link.
        widget->setObjectName(QStringLiteral("gate.signIn"));
        QVBoxLayout *layout = centredColumn(widget);
        auto *flower = new FlowerView(std::nullopt, false, 0, widget);
        flower->setFixedSize(72, 72);
        layout->addWidget(flower, 0, Qt::AlignHCenter);
        layout->addWidget(
            centredLabel(QStringLiteral("Sign in to Tarsel"), QStringLiteral("signIn.title"), widget));
        if (!m_shownText.isEmpty())
            layout->addWidget(centredLabel(m_shownText, QStringLiteral("signIn.error"), widget));
        auto *demo = new QPushButton(QStringLiteral("Try the demo"), widget);
        demo->setObjectName(QStringLiteral("signIn.demo"));
        QObject::connect(demo, &QPushButton::clicked, this, [this] { m_setDemoMode(true); });
        layout->addWidget(demo, 0, Qt::AlignHCenter);
        layout->addStretch();
        return widget;
    }
    case Slot::connecting:
        delete widget;
        return new ConnectingView(
            m_live->connectingServerName(),
            [live = QPointer(m_live)] {
                if (live)
                    live->cancelConnecting();
            },
            this);
    case Slot::shell: {
        if (m_makeShell) {
            delete widget;
            QWidget *shell = m_makeShell(this);
            shell->setProperty("gateSlot", QStringLiteral("gate.shell"));
            return shell;
        }
        // Without a shell factory (tests of the gate alone): the server signed in to.
        widget->setObjectName(QStringLiteral("gate.shell"));
        QVBoxLayout *layout = centredColumn(widget);
        const QString origin = m_live->account() ? m_live->account()->origin : QString();
        // Shows the origin that the route yields, or the account's own origin when it yields none.
        const QString server = TarselMacCore::OwnServerRoute::follow(origin).origin.value_or(origin);
        layout->addWidget(
            centredLabel(QStringLiteral("Signed in to ") + server, QStringLiteral("shell.title"), widget));
        layout->addStretch();
        return widget;
    }
    }
    // Each listed slot returns above; this covers a value outside the enum.
    return widget;
}

} // namespace TarselMac

#include "moc_GateView.cpp"
