// The "Tarsel Kavri" tab and the nearby card in windows of their own over a scripted Bluetooth central, used
// as a person would: "Find nearby", a board's "Connect" and "Disconnect", "Forget boards", and the card that
// offers a board in pairing mode through connecting, a failure and its close button.
#include "support/FakeKavriCentral.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Nearby/KavriNearbyCard.h"
#include "TarselMac/Nearby/KavriSettingsView.h"
#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::FakeKavriCentral;
using TestSupport::waitUntil;

namespace {

// Both tests drive a real KavriMacBridge through its widgets, while the Bluetooth side is a fake
// central that the bridge obtains from a factory. Input comes from two sides: mouse clicks on
// buttons found by what they say, and radio events that the test plays on the central, such as
// advertise and pairs. Results are read from label texts, from the calls the central recorded, and
// from the bridge's policy and preferences. The central has to be made before an event can be
// played, so each test first starts a scan and then checks the pointer.
const QUuid kavri7 = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs);
const QUuid desk = QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_qs);

// One bridge with its surroundings. The factory lambda captures `this`, so a Board must stay where
// it was built. The tests declare it before the window, so the widgets that were given the bridge
// are destroyed before the bridge is.
struct Board {
    std::shared_ptr<Platform::Preferences> preferences = std::make_shared<Platform::Preferences>();
    // Null until the bridge calls makeCentral. It does not own the central, so it must not be
    // deleted here or used once the bridge is gone.
    FakeKavriCentral *central = nullptr;
    std::unique_ptr<KavriMacBridge> bridge;

    Board()
    {
        KavriMacBridge::Dependencies dependencies;
        dependencies.preferences = preferences;
        dependencies.hostName = [] { return std::optional<QString>(u"Desk computer"_qs); };
        // The 12-second scan is not waited for here.
        dependencies.after = [](std::chrono::milliseconds, QObject *, std::function<void()>) {};
        dependencies.makeCentral = [this](KavriCentralDelegate &delegate) -> std::unique_ptr<KavriCentral> {
            auto made = std::make_unique<FakeKavriCentral>(delegate);
            // The plain pointer is kept before ownership leaves with the returned unique_ptr; it
            // is the test's one way to play events on the central.
            central = made.get();
            return made;
        };
        bridge = std::make_unique<KavriMacBridge>(std::move(dependencies));
    }
};

// The visible, enabled-or-not push buttons a person can read `name` on, within `root`.
QList<QPushButton *> buttons(QWidget &root, const QString &name)
{
    // Text and accessible name must both equal `name`, so a button whose spoken name drifts from
    // its label is not found. Disabled buttons are found too, which lets a test check that they
    // are disabled.
    QList<QPushButton *> found;
    for (QPushButton *button : root.findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == name && button->accessibleName() == name)
            found << button;
    return found;
}

// Gives a button only when exactly one matches. With two boards listed, two "Connect" buttons give
// null just as none would, so a row's button has to be reached through rowButton.
QPushButton *button(QWidget &root, const QString &name)
{
    const QList<QPushButton *> found = buttons(root, name);
    return found.size() == 1 ? found.first() : nullptr;
}

// The assertion leaves only this helper: a null widget is recorded as a failure and the calling
// test runs on. Events are processed after the click so that queued updates reach the labels
// before the next expectation.
void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    QApplication::processEvents();
}

// The row's button of the board named `name`.
QPushButton *rowButton(QWidget &root, const QString &name)
{
    // The board's name is matched against the accessible description, not the label, so the same
    // row is found whether its button reads "Connect" or "Disconnect".
    for (QPushButton *button : root.findChildren<QPushButton *>())
        if (button->isVisible() && button->accessibleDescription() == name)
            return button;
    return nullptr;
}

// Every visible control a person can act on has a name for assistive technology.
void expectNamedControls(QWidget &root)
{
    for (QWidget *widget : root.findChildren<QWidget *>()) {
        // TabFocus is one bit of the policy and StrongFocus contains it, so the mask keeps every
        // control the Tab key reaches and passes over those that take focus by click alone.
        if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
    }
}

} // namespace

TEST(KavriSettings, APersonFindsConnectsDisconnectsAndForgetsBoards)
{
    Board board;
    QWidget window;
    window.setWindowTitle(u"Tarsel Kavri"_qs);
    auto *column = new QVBoxLayout(&window);
    auto *view = new KavriSettingsView(*board.bridge, &window);
    column->addWidget(view);
    window.resize(620, 560);
    // The window is shown before any button is looked up: children of a hidden window do not count
    // as visible, and the helpers would skip them.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *state = view->findChild<QLabel *>(u"kavri-state"_qs);
    auto *title = view->findChild<QLabel *>(u"kavri-title"_qs);
    auto *empty = view->findChild<QLabel *>(u"kavri-empty"_qs);
    ASSERT_TRUE(state && title && empty);
    EXPECT_EQ(title->text(), u"Tarsel Kavri"_qs);
    EXPECT_EQ(state->text(), u"Not connected"_qs);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), u"Put the board in pairing mode, then choose Find nearby."_qs);
    QPushButton *forget = button(window, u"Forget boards"_qs);
    ASSERT_TRUE(forget);
    EXPECT_FALSE(forget->isEnabled()) << "nothing to forget before the first Find nearby";
    expectNamedControls(window);
    WindowShots::shootLightAndDark(&window, u"kavri-tab"_qs);

    click(button(window, u"Find nearby"_qs));
    ASSERT_TRUE(board.central);
    // A scan asked for in the tab is recorded as plain "scan"; the one behind the card, in the
    // next test, is recorded as "scan+dup".
    EXPECT_EQ(board.central->calls, QStringList{u"scan"_qs});
    QPushButton *looking = button(window, u"Looking…"_qs);
    ASSERT_TRUE(looking);
    EXPECT_FALSE(looking->isEnabled());
    EXPECT_EQ(empty->text(), u"Looking…"_qs);
    EXPECT_EQ(state->text(), u"Looking for nearby Tarsel Kavri…"_qs);
    // Starting a search is enough to enable this button; no board has been paired yet.
    EXPECT_TRUE(forget->isEnabled());

    board.central->advertise(kavri7, u"Kavri 7"_qs);
    // This board is advertised with false as the last argument and is listed all the same, which
    // makes the two "Connect" buttons counted below.
    board.central->advertise(desk, u"Desk board"_qs, false);
    QApplication::processEvents();
    EXPECT_FALSE(empty->isVisible()) << "found boards replace the explanation, even while the scan runs";
    EXPECT_EQ(buttons(window, u"Connect"_qs).size(), 2);
    WindowShots::shootLightAndDark(&window, u"kavri-found"_qs);

    click(rowButton(window, u"Kavri 7"_qs));
    // The list still holds the earlier scan, so this looks for one entry in it. The central writes
    // ids without the braces that QUuid::toString adds by default.
    EXPECT_TRUE(board.central->calls.contains(u"connect "_qs + kavri7.toString(QUuid::WithoutBraces)));
    EXPECT_EQ(state->text(), u"Connecting… enter the code shown on the board when this computer asks."_qs);
    // The state stays at "Connecting…" until the central reports the pairing, so the test plays
    // that report itself.
    board.central->pairs(kavri7);
    QApplication::processEvents();
    EXPECT_EQ(title->text(), u"Connected to Kavri 7"_qs);
    EXPECT_EQ(state->text(), u"Connected · hold the board's button to speak"_qs);
    QPushButton *disconnect = rowButton(window, u"Kavri 7"_qs);
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(disconnect->text(), u"Disconnect"_qs);
    QPushButton *other = rowButton(window, u"Desk board"_qs);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text(), u"Connect"_qs);
    EXPECT_FALSE(other->isEnabled()) << "one board at a time";
    EXPECT_TRUE(board.preferences->dictionaryValue(KavriMacBridge::pairedKey).has_value());
    expectNamedControls(window);
    WindowShots::shootLightAndDark(&window, u"kavri-connected"_qs);

    click(disconnect);
    EXPECT_EQ(state->text(), u"Disconnected"_qs);
    EXPECT_EQ(title->text(), u"Tarsel Kavri"_qs);
    // Two again: the row that read "Disconnect" has returned to "Connect" beside the other
    // board's.
    EXPECT_EQ(buttons(window, u"Connect"_qs).size(), 2);

    click(forget);
    // Forgetting has to clear both places, the stored entry and the policy's own list in memory.
    EXPECT_FALSE(board.preferences->dictionaryValue(KavriMacBridge::pairedKey).has_value());
    EXPECT_TRUE(board.bridge->policy().paired().isEmpty());
    EXPECT_EQ(buttons(window, u"Connect"_qs).size(), 2) << "the list of boards stays";
}

TEST(KavriSettings, TheNearbyCardOffersABoardAndFollowsItThroughConnectingAndFailing)
{
    Board board;
    // Written before appBecameActive, which starts the scan in this test; nobody clicks "Find
    // nearby" here.
    board.preferences->setBool(KavriMacBridge::enabledKey, true);
    QWidget window;
    window.setWindowTitle(u"Tarsel"_qs);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(u"The workspace"_qs, &window), 1, Qt::AlignCenter);
    // The card is a child of the window but is not added to the layout, so it sets its own
    // position, and the checks below measure that position.
    auto *card = new KavriNearbyCard(*board.bridge, &window);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(card->isVisible()) << "nothing offered, nothing shown";
    EXPECT_EQ(card->objectName(), u"kavri-nearby-card"_qs);

    board.bridge->appBecameActive();
    ASSERT_TRUE(board.central);
    EXPECT_EQ(board.central->calls, QStringList{u"scan+dup"_qs});
    board.central->advertise(kavri7, u"Kavri 7"_qs);
    // Being visible is not enough: the card's lower edge must also have reached the window's. In
    // this window of height 600, a card 120 high has arrived when its y is 480.
    ASSERT_TRUE(
        waitUntil([&] { return card->isVisible() && card->pos().y() + card->height() == window.height(); }));
    auto *phase = card->findChild<QLabel *>(u"kavri-nearby-phase"_qs);
    auto *name = card->findChild<QLabel *>(u"kavri-nearby-name"_qs);
    ASSERT_TRUE(phase && name);
    EXPECT_EQ(name->text(), u"Kavri 7"_qs);
    EXPECT_EQ(phase->text(), u"Nearby and ready to pair with this computer."_qs);
    EXPECT_LE(card->findChild<QWidget *>(u"kavri-nearby-panel"_qs)->width(), KavriNearbyCard::maximumWidth);
    expectNamedControls(*card);
    WindowShots::shootLightAndDark(&window, u"kavri-card-offer"_qs);

    click(button(*card, u"Connect"_qs));
    EXPECT_EQ(phase->text(), u"Enter the code shown on the board when this computer asks."_qs);
    // Null here means the offer's button has gone, so a second click cannot start another
    // connection.
    EXPECT_FALSE(button(*card, u"Connect"_qs));
    auto *spinner = card->findChild<QWidget *>(u"spinner"_qs);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible());
    WindowShots::shootLightAndDark(&window, u"kavri-card-connecting"_qs);

    board.central->pairs(kavri7);
    QApplication::processEvents();
    EXPECT_EQ(phase->text(), u"Connected. Hold the board's button to talk."_qs);
    EXPECT_FALSE(spinner->isVisible());
    click(button(*card, u"Done"_qs));
    ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
    EXPECT_FALSE(board.bridge->policy().dismissed().contains(kavri7)) << "a connected board is not snoozed";

    // A second board whose connection fails: the card says why and offers Connect again; closing snoozes it.
    board.bridge->disconnect();
    board.bridge->appBecameActive();
    board.central->advertise(desk, u"Desk board"_qs);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    click(button(*card, u"Connect"_qs));
    // The error's own text, "limit", is not what the person reads; the card shows the sentence
    // expected below instead.
    board.central->failsToConnect(desk, {KavriLinkError::Domain::bluetooth, 11, u"limit"_qs});
    QApplication::processEvents();
    EXPECT_EQ(phase->text(),
              u"The board is connected to another device. Disconnect it there, then try again."_qs);
    EXPECT_TRUE(button(*card, u"Connect"_qs));
    // The longer sentence wraps, and the card grows upwards: all of it stays inside the window.
    ASSERT_TRUE(waitUntil([&] {
        // QRect::bottom() is y + height - 1, so a card resting on the edge of a 600-high window
        // has its bottom at 599. The second condition waits until the card is as tall as its
        // content needs at this width.
        return card->geometry().bottom() == window.height() - 1 &&
               card->height() >= card->heightForWidth(card->width());
    }));
    // The panel's geometry is taken as relative to the card, so the card's position is added to
    // get window coordinates: a panel at y 10 in a card at y 400 is checked at 410.
    EXPECT_TRUE(window.rect().contains(
        card->findChild<QWidget *>(u"kavri-nearby-panel"_qs)->geometry().translated(card->pos())));
    WindowShots::shootLightAndDark(&window, u"kavri-card-failed"_qs);
    QWidget *close = card->findChild<QWidget *>(u"kavri-nearby-close"_qs);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->accessibleName(), u"Close"_qs);
    click(close);
    ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
    // The close button records the board as dismissed, whereas "Done" on the connected board above
    // did not.
    EXPECT_TRUE(board.bridge->policy().dismissed().contains(desk));
}
