/*
 * Follows a made-up team through the stages that build the mascot's menu: MascotMenuInput::read
 * gathers what the menu needs, mascotMenuRows turns that into rows, and fillMascotMenu puts the
 * rows into a QMenu whose entries call back through MascotMenuActions. The menu tests check the
 * stages by row text, object name and recorded calls. The last two tests leave the menu and read
 * the mascot's pictures pixel by pixel. Each test builds its own data, so they can run in any
 * order.
 */
#include "TarselMac/Presence/MascotMenu.h"
#include "TarselMac/Presence/MascotTray.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Mascot/MenuBarFlowerGlyph.h"
#include "TarselMac/Mascot/MenuBarFlowerImage.h"
#include "TarselMacCore/Shell/FakeFleetOverview.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

// Stands in the global namespace because googletest finds PrintTo through argument-dependent
// lookup and QString is declared there. Inside the unnamed namespace below it would not be found,
// and failures would print less readable strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Platform::PlatformWords::local;

// The summon shortcut as this system writes it ("Alt+Space" on Linux, "⌥Space" on macOS).
QString altSpace()
{
    return Platform::PlatformWords::shortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
}

using namespace TarselMac;
using namespace TarselMacCore;
using Kind = MascotMenuRow::Kind;

// The conversation's id is derived from the bot's: "a" gets the thread "t-a", which is what the
// tests select and reveal.
ZuzodozizOrir::Bot teammate(const char *id, const char *name, bool hidden = false, bool busy = false)
{
    // The temporary string lives until the end of this statement, so the pointer from c_str() is
    // good for the call but must not be kept in a variable.
    auto bot = StoreFixtures::bot(id, (std::string("t-") + id).c_str());
    bot.name = QString::fromUtf8(name);
    // The flags are written only when asked for; otherwise the fixture's own values stay.
    if (hidden)
        bot.hidden = true;
    if (busy)
        bot.busy = true;
    return bot;
}

// A team with Ada waiting, Hid (hidden) waiting, Bo busy, and a room.
struct Team {
    FakeFleetOverview overview;
    Team()
    {
        auto ada = teammate("a", "Ada");
        ada.messages = QList<ZuzodozizOrir::Message>{StoreFixtures::approval("c-ada", 10, "r1")};
        auto hid = teammate("h", "Hid", true);
        hid.messages = QList<ZuzodozizOrir::Message>{StoreFixtures::approval("c-hid", 10, "r2")};
        // The fake takes the bots and the pending cards separately, so the two must be kept in
        // step by hand. The messages have to be set first, because the cards below are taken from
        // each bot's first message.
        overview.team = ZuzodozizOrir::Fleet{{ada, hid, teammate("b", "Bo", false, true)},
                                             {StoreFixtures::room("g", "t-g")}};
        overview.cards = {{ada, ada.messages->first()}, {hid, hid.messages->first()}};
    }
};

// Flattens rows into lines that can be compared in one go. A separator becomes "---" and its name
// and text are dropped; a disabled row ends in " (off)", as in "mascot.working.0: Bo (off)".
QStringList describe(const QList<MascotMenuRow> &rows)
{
    QStringList lines;
    for (const MascotMenuRow &row : rows) {
        if (row.kind == Kind::separator)
            lines << u"---"_qs;
        else
            lines << row.objectName + u": " + row.text + (row.enabled ? u""_qs : u" (off)"_qs);
    }
    return lines;
}

TEST(MascotMenu, rowsFromTheTeam)
{
    Team team;
    SummonPreferences summon;
    summon.enabled = false;
    // The front window's conversation.
    std::optional<QString> selected = u"t-g"_qs; // a room: no teammate to talk to
    const MascotMenuInput input = MascotMenuInput::read(team.overview, selected, {}, summon);

    // The hidden teammate is listed but not counted.
    EXPECT_EQ(input.state.mood, MascotMood::attention);
    // Two cards wait, but only Ada's counts, so the label names her alone while the list below
    // still holds both.
    EXPECT_EQ(input.state.waitingCount, 1);
    EXPECT_EQ(input.waiting,
              (QList<WaitingItem>{{u"c-ada"_qs, u"Ada"_qs, u"t-a"_qs}, {u"c-hid"_qs, u"Hid"_qs, u"t-h"_qs}}));
    EXPECT_EQ(input.accessibleLabel(), u"Tarsel: Ada is waiting on you"_qs);
    // Waiting rows are named after the card's id and working rows after their position, so Bo, the
    // only busy teammate, is "mascot.working.0".
    EXPECT_EQ(
        describe(mascotMenuRows(input)),
        (QStringList{u"mascot.line: Ada is waiting on you (off)"_qs, u"---"_qs,
                     u"mascot.waitingSection: Waiting on you (off)"_qs,
                     u"mascot.waiting.c-ada: Ada \u2014 review"_qs,
                     u"mascot.waiting.c-hid: Hid \u2014 review"_qs, u"---"_qs,
                     u"mascot.workingSection: Working (off)"_qs, u"mascot.working.0: Bo (off)"_qs, u"---"_qs,
                     u"mascot.talk: Talk to a teammate (hold "_qs + altSpace() + u") (off)"_qs,
                     u"mascot.open: Open Tarsel"_qs, u"mascot.settings: Settings\u2026"_qs, u"---"_qs,
                     u"mascot.quit: Quit Tarsel"_qs}));

    // With summon on and Bo's conversation shown, the talk entry names him and can be chosen.
    summon.enabled = true;
    selected = u"t-b"_qs;
    // Captures by reference and reads the input anew on each call, so it sees the current
    // selection and settings. If there were no talk row, the empty row returned would fail the
    // text check.
    const auto talk = [&] {
        for (const MascotMenuRow &row :
             mascotMenuRows(MascotMenuInput::read(team.overview, selected, {}, summon)))
            if (row.kind == Kind::talk)
                return row;
        return MascotMenuRow{};
    };
    EXPECT_EQ(talk().text, u"Talk to Bo (hold "_qs + altSpace() + u")"_qs);
    EXPECT_TRUE(talk().enabled);

    // Where the desktop refused the shortcut, the entry offers no key to hold; it still starts talking.
    MascotMenuInput refused = MascotMenuInput::read(team.overview, selected, {}, summon);
    refused.shortcutRefused = true;
    EXPECT_EQ(refused.talkLabel(), u"Talk to Bo"_qs);
    selected = std::nullopt;
    // The input has already been read, so the name is cleared on it directly.
    refused.selectedTeammateName = std::nullopt;
    EXPECT_EQ(refused.talkLabel(), u"Talk to a teammate"_qs);
}

TEST(MascotMenu, agentLines)
{
    struct Case {
        ComputerBridgeState bridge;
        // Empty when no agent row is expected.
        std::optional<QString> row;
        QString label;
    };
    const auto flags = [](bool userControlling, bool agentActive) {
        ComputerBridgeState state;
        state.userControlling = userControlling;
        state.agentActive = agentActive;
        return state;
    };
    // The row and the label follow different rules. The user driving wins the row even while an
    // agent is active, but the label mentions only the agent: with both flags set, the row says
    // the user is driving and the label says an agent is using the computer.
    const std::vector<Case> cases = {
        {flags(false, false), std::nullopt, u"Tarsel: All quiet"_qs},
        {flags(false, true), local(u"An agent is using this Mac"_qs),
         local(u"Tarsel: All quiet. An agent is using this Mac"_qs)},
        {flags(true, true), local(u"You\u2019re driving this Mac. Agents wait."_qs),
         local(u"Tarsel: All quiet. An agent is using this Mac"_qs)},
        {flags(true, false), local(u"You\u2019re driving this Mac. Agents wait."_qs),
         u"Tarsel: All quiet"_qs},
    };
    for (const Case &c : cases) {
        MascotMenuInput input;
        input.state = MascotTrayState::resolve({}, {});
        input.bridge = c.bridge;
        const QList<MascotMenuRow> rows = mascotMenuRows(input);
        EXPECT_EQ(input.accessibleLabel(), c.label);
        // The agent row comes straight after the status line, at index 1. Without it the separator
        // moves up into that place.
        if (c.row) {
            EXPECT_EQ(rows[1].objectName, u"mascot.agent"_qs);
            EXPECT_EQ(rows[1].text, *c.row);
        } else {
            EXPECT_EQ(rows[1].kind, Kind::separator);
        }
    }
}

TEST(MascotMenu, theMenuCarriesTheRowsShortcutsAndActions)
{
    Team team;
    LiveWindowState window(nullptr);
    QStringList calls;
    MascotMenuActions actions;
    // Passes the thread to a real window state as well as noting the call, so the request it
    // leaves behind can be checked at the end.
    actions.reveal = [&](const QString &thread) {
        window.reveal(thread);
        calls << u"reveal "_qs + thread;
    };
    actions.startHandsFree = [&] { calls << u"talk"_qs; };
    actions.openMain = [&] { calls << u"main"_qs; };
    actions.openSettings = [&] { calls << u"settings"_qs; };
    actions.quit = [&] { calls << u"quit"_qs; };
    QMenu menu;
    // Summon switched off: the talk entry is shown but cannot be chosen.
    SummonPreferences summonOff;
    summonOff.enabled = false;
    fillMascotMenu(&menu, mascotMenuRows(MascotMenuInput::read(team.overview, std::nullopt, {}, summonOff)),
                   actions);

    const auto action = [&](const char *name) {
        return menu.findChild<QAction *>(QString::fromLatin1(name));
    };
    // Stops the test before the next line would dereference a null action.
    ASSERT_TRUE(action("mascot.open"));
    EXPECT_EQ(action("mascot.open")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(action("mascot.settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(action("mascot.quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(action("mascot.talk")->isEnabled());
    // The heading is a separator that carries text, unlike the plain row kind it is made from.
    EXPECT_TRUE(action("mascot.waitingSection")->isSeparator());

    action("mascot.waiting.c-hid")->trigger();
    action("mascot.talk")->trigger(); // disabled: nothing
    action("mascot.open")->trigger();
    action("mascot.settings")->trigger();
    action("mascot.quit")->trigger();
    // Choosing a waiting entry reveals the thread and then opens the main window, hence the first
    // "main"; the second is from the open entry. No "talk" appears, since triggering a disabled
    // action does nothing.
    EXPECT_EQ(calls, (QStringList{u"reveal t-h"_qs, u"main"_qs, u"main"_qs, u"settings"_qs, u"quit"_qs}));
    ASSERT_TRUE(window.revealRequest());
    EXPECT_EQ(window.revealRequest()->threadId, u"t-h"_qs);
    EXPECT_FALSE(window.revealRequest()->messageId);

    // Filling again replaces the entries rather than adding to them.
    const qsizetype count = menu.actions().size();
    fillMascotMenu(
        &menu, mascotMenuRows(MascotMenuInput::read(team.overview, std::nullopt, {}, SummonPreferences{})),
        actions);
    EXPECT_EQ(menu.actions().size(), count);
}

TEST(MenuBarFlowerImage, drawnOncePerMoodWithTheEyesPunchedOut)
{
    const QImage first = MenuBarFlowerImage::image(MascotMood::attention);
    // Copies of a QImage share their cache key until one is changed, so equal keys show that the
    // picture was not drawn again.
    EXPECT_EQ(MenuBarFlowerImage::image(MascotMood::attention).cacheKey(), first.cacheKey());
    EXPECT_NE(MenuBarFlowerImage::image(MascotMood::idle).cacheKey(), first.cacheKey());
    EXPECT_EQ(first.size(), QSize(36, 36));
    EXPECT_EQ(first.text(u"Description"_qs), u"Tarsel Flower"_qs);
    // Pixel centres (in points): the dot is ink, an eye and the corner are clear, the body is ink.
    const auto alphaAt = [&](double x, double y) { return qAlpha(first.pixel(int(x * 2), int(y * 2))); };
    EXPECT_EQ(alphaAt(15.3, 2.7), 255);   // the dot's centre
    EXPECT_EQ(alphaAt(7.7, 9.7), 0);      // the left eye (attention eyes sit lower)
    EXPECT_EQ(alphaAt(0.25, 17.75), 0);   // the corner
    EXPECT_EQ(alphaAt(9.75, 13.25), 255); // the body under the eyes
}

// The tray's icon as a light and as a dark panel show it: the mascot stands out from both, with light eyes.
TEST(MascotTray, theIconStandsOutOnLightAndDarkPanels)
{
    FakeFleetOverview nobody;
    MascotTray tray(&nobody, nullptr, nullptr, nullptr, {});
    const QImage icon = tray.trayIcon()
                            ->icon()
                            .pixmap(QSize(36, 36))
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A QIcon may give a smaller pixmap than asked for. The eye's position below is worked out for
    // 36 by 36 pixels, so another size would sample the wrong place.
    ASSERT_EQ(icon.size(), QSize(36, 36));
    // With nobody in the team the tray shows the idle mood, so the eye is looked up in that mood's
    // glyph.
    const QPointF eye = MenuBarFlowerGlyph::make(MascotMood::idle, QSizeF(36, 36)).eyes.first().center;
    for (const QColor panel : {QColor(0xf2, 0xf2, 0xf2), QColor(0x1e, 0x1e, 0x1e)}) {
        QImage onPanel(icon.size(), QImage::Format_RGB32);
        onPanel.fill(panel);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the pixels are read.
        QPainter(&onPanel).drawImage(0, 0, icon);
        int standsOut = 0;
        for (int y = 0; y < onPanel.height(); ++y) {
            for (int x = 0; x < onPanel.width(); ++x) {
                const QColor c = onPanel.pixelColor(x, y);
                // The largest difference in one channel decides. White on the light panel differs
                // by 13 and does not count; on the dark one it differs by 225 and does.
                const int difference =
                    std::max({std::abs(c.red() - panel.red()), std::abs(c.green() - panel.green()),
                              std::abs(c.blue() - panel.blue())});
                standsOut += difference > 96;
            }
        }
        // More than 432 of the 1296 pixels must differ clearly, on each panel separately.
        EXPECT_GT(standsOut, 36 * 36 / 3) << "on the panel " << panel.name().toStdString();
        // On the dark panel this fails if the eyes are holes, as in the menu bar picture, because
        // the panel would show through. They have to be painted light.
        EXPECT_GT(onPanel.pixelColor(eye.toPoint()).lightness(), 220)
            << "on the panel " << panel.name().toStdString();
    }
}

} // namespace
