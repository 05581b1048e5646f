// The demo's Today page, its plan review sheet, its day panel and its browser page in a window root, used
// as a person would: the panel at wide and narrow widths, ticks, start times and approval in the sheet, a
// prompt that starts a local conversation with a streamed reply, and the browser taken over and handed back.
#include "../AccessibleTree.h"
#include "DemoWindowRoot.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Demo/BrowserPanelView.h"
#include "TarselMac/Demo/ConversationView.h"
#include "TarselMac/Demo/ReviewSheet.h"
#include "TarselMac/Demo/TodayContextPanel.h"
#include "TarselMac/Demo/TodayView.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace TarselMac;
using TarselMac::DemoTesting::shoot;
using TarselMacCore::Appearance;
using TarselMacCore::BrowserControl;
using TarselMacCore::CalendarEvent;
using TarselMacCore::PrototypeModel;
using TarselMacCore::ViewDestination;

namespace {

// The demo wide enough for the Today page's day panel.
struct DemoRoot : DemoTesting::DemoRoot {
    DemoRoot()
        : DemoTesting::DemoRoot(QSize(1180, 760))
    {
    }

    // Resizes the window so that the Today page is exactly `width` wide.
    void setPageWidth(int width)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto *today = page<TodayView>();
            if (!today || today->width() == width)
                return;
            const QSize wanted(root->width() + width - today->width(), root->height());
            root->resize(wanted);
            EXPECT_TRUE(TestSupport::waitUntil([&] { return root->size() == wanted; })) << "never resized";
            EXPECT_TRUE(TestSupport::waitUntilStill()); // the page is laid out at the new width
        }
    }
};

QStringList labelTexts(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// The row is one list item to assistive tools, named by the sentence that holds its labels' texts, with no
// label of its own read after it.
void expectReadOnce(QWidget *row)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::ListItem) << row->objectName().toStdString();
    const QString name = node->text(QAccessible::Name);
    for (QLabel *label : row->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (text.isEmpty() || !label->isVisibleTo(row))
            continue;
        EXPECT_TRUE(name.contains(text)) << name.toStdString() << " lacks " << text.toStdString();
    }
    EXPECT_EQ(node->childCount(), 0) << row->objectName().toStdString();
    EXPECT_EQ(AccessibleTree::controlNames(row), QStringList{name});
}

} // namespace

TEST(DemoTodayWindow, theDayPanelShowsOnWidePagesOnlyAndSlidesAtTheEdge)
{
    DemoRoot demo;
    auto *today = demo.page<TodayView>();
    ASSERT_TRUE(today);
    ASSERT_GE(today->width(), 760);
    EXPECT_TRUE(today->panelShown());
    TodayContextPanel *panel = today->contextPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), TodayContextPanel::panelWidth);
    EXPECT_EQ(panel->objectName(), u"today-context-panel"_qs);

    // The agenda: six rows in order, "NEXT" only on the first, no separator under the last only.
    const QList<CalendarRow *> rows = panel->rows();
    ASSERT_EQ(rows.size(), 6);
    QStringList times;
    for (CalendarRow *row : rows) {
        times << row->event().time;
        const bool first = row == rows.first();
        EXPECT_EQ(row->isNext(), first) << row->event().time.toStdString();
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("calendar-next-tag")) != nullptr, first);
        EXPECT_EQ(row->isLast(), row == rows.last());
        EXPECT_FALSE(row->accessibleName().isEmpty());
    }
    EXPECT_EQ(times,
              (QStringList{u"09:00"_qs, u"10:30"_qs, u"11:30"_qs, u"12:00"_qs, u"14:00"_qs, u"14:30"_qs}));
    EXPECT_EQ(rows[0]->accessibleName(), u"09:00, Make something great, NEXT, Focus · 60 min"_qs);
    // A screen reader reads each row once, by that sentence, and not its labels again after it.
    for (CalendarRow *row : rows)
        expectReadOnce(row);
    // The lunch row is drawn in the secondary ink, dot and title; the meetings share one colour apart
    // from the focus block's and the suggestions' accent.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(panel);
    EXPECT_EQ(CalendarRow::dotColor(CalendarEvent::Kind::breakTime, panel), secondary);
    EXPECT_EQ(
        rows[3]->findChild<QLabel *>(QStringLiteral("calendar-title"))->palette().color(QPalette::WindowText),
        secondary);
    EXPECT_NE(
        rows[0]->findChild<QLabel *>(QStringLiteral("calendar-title"))->palette().color(QPalette::WindowText),
        secondary);
    EXPECT_EQ(CalendarRow::dotColor(CalendarEvent::Kind::suggested, panel),
              TarselAppearance::accent().resolve(panel));
    EXPECT_NE(CalendarRow::dotColor(CalendarEvent::Kind::meeting, panel),
              CalendarRow::dotColor(CalendarEvent::Kind::focus, panel));
    // The week is one sentence; only "T 29" is highlighted (read from the drawing: the cell's fill).
    WeekStrip *strip = panel->weekStrip();
    EXPECT_EQ(strip->accessibleName(), u"Week of September 28, Tuesday the 29th selected"_qs);
    const QImage week = strip->grab().toImage();
    const QColor selectionFill = TarselAppearance::selection().resolve(strip);
    for (int i = 0; i < strip->days().size(); ++i) {
        const QRect cell = strip->cellRect(i);
        const QColor corner = week.pixelColor(QPoint(cell.left() + cell.width() / 2, cell.bottom() - 3) *
                                              week.devicePixelRatio());
        EXPECT_EQ(corner == selectionFill, strip->days()[i].second == u"29"_qs) << i;
    }
    shoot(demo.root.get(), QStringLiteral("demo-today-light"));

    // At 759 the panel slides out, passing through partial reveals; at 760 it comes back.
    QList<double> reveals;
    const QMetaObject::Connection watch =
        QObject::connect(today->panelAnimation(), &QVariantAnimation::valueChanged,
                         [&reveals](const QVariant &value) { reveals << value.toDouble(); });
    demo.setPageWidth(759);
    ASSERT_EQ(today->width(), 759);
    EXPECT_FALSE(today->panelShown());
    QTRY_COMPARE_WITH_TIMEOUT(today->panelReveal(), 0.0, 1000);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(
        std::any_of(reveals.cbegin(), reveals.cend(), [](double value) { return value > 0 && value < 1; }));
    shoot(demo.root.get(), QStringLiteral("demo-today-759"));
    demo.setPageWidth(760);
    ASSERT_EQ(today->width(), 760);
    EXPECT_TRUE(today->panelShown());
    QTRY_COMPARE_WITH_TIMEOUT(today->panelReveal(), 1.0, 1000);
    EXPECT_TRUE(panel->isVisible());

    // Hiding details hides the panel whatever the width.
    demo.setPageWidth(1000);
    demo.model()->setContextPanelVisible(false);
    QTRY_COMPARE_WITH_TIMEOUT(today->panelReveal(), 0.0, 1000);
    EXPECT_FALSE(panel->isVisible());
    demo.model()->setContextPanelVisible(true);
    QTRY_COMPARE_WITH_TIMEOUT(today->panelReveal(), 1.0, 1000);

    demo.model()->setAppearance(Appearance::dark);
    QApplication::processEvents();
    EXPECT_EQ(TarselAppearance::colorScheme(demo.root.get()), ColorScheme::dark);
    shoot(demo.root.get(), QStringLiteral("demo-today-dark"));
}

TEST(DemoReviewSheetWindow, ticksAndStartTimesChangeThePlanAndApprovalShowsOnThePage)
{
    DemoRoot demo;
    auto *today = demo.page<TodayView>();
    ASSERT_TRUE(today);
    QLabel *status = today->statusLine();
    EXPECT_EQ(status->text(), u"Nothing is scheduled until you approve it."_qs);
    // The first block is the next one: its row shows "START HERE"; no other does.
    const QList<TarselMacCore::PlanBlock> plan = demo.model()->plan();
    ASSERT_EQ(plan.size(), 3);
    QHash<int, QWidget *> rows;
    const auto rowOf = [&](int id) {
        return today->findChild<QWidget *>(QStringLiteral("plan-row-%1").arg(id));
    };
    for (const auto &block : plan) {
        QWidget *row = rowOf(block.id);
        ASSERT_TRUE(row);
        rows.insert(block.id, row);
        auto *tag = row->findChild<QLabel *>(QStringLiteral("start-here-tag"));
        EXPECT_EQ(tag && tag->isVisibleTo(row), block.id == plan[0].id);
        expectReadOnce(row);
    }

    QTest::mouseClick(today->findChild<QPushButton *>(QStringLiteral("review-blocks")), Qt::LeftButton);
    QTRY_VERIFY(today->reviewSheet() && today->reviewSheet()->isVisible());
    ReviewSheet *sheet = today->reviewSheet();
    EXPECT_EQ(sheet->width(), ReviewSheet::sheetWidth);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QStringList fields;
    for (const auto &block : plan) {
        QCheckBox *include = sheet->includeBox(block.id);
        ASSERT_TRUE(include);
        EXPECT_TRUE(include->isChecked());
        EXPECT_EQ(include->accessibleName(), u"Include "_qs + block.title);
        EXPECT_EQ(sheet->startField(block.id)->accessibleName(), u"Start time for "_qs + block.title);
        fields << block.title + u" "_qs + sheet->startField(block.id)->text();
    }
    EXPECT_EQ(fields, (QStringList{u"Move the Tarsel launch forward 09:00"_qs,
                                   u"Reply to the people waiting on you 11:30"_qs,
                                   u"Bring your launch notes together 14:30"_qs}));
    EXPECT_TRUE(labelTexts(sheet).contains(u"60 minutes · Personal calendar · Sample"_qs));
    EXPECT_TRUE(sheet->approveButton()->isEnabled());
    shoot(sheet, QStringLiteral("demo-review-sheet-light"));

    // Unticking every block disables approval, and Return then approves nothing.
    for (const auto &block : plan)
        QTest::mouseClick(sheet->includeBox(block.id), Qt::LeftButton);
    EXPECT_EQ(demo.model()->includedBlockCount(), 0);
    EXPECT_FALSE(sheet->approveButton()->isEnabled());
    sheet->startField(plan[0].id)->setFocus();
    QTest::keyClick(sheet->startField(plan[0].id), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(today->approved());
    // The page behind shows the left-out block dimmed, in its place.
    EXPECT_TRUE(today->findChild<QWidget *>(QStringLiteral("plan-row-%1").arg(plan[1].id))->graphicsEffect());
    // Included again as a screen reader ticks it: the toggle action sets the box without a click.
    ASSERT_TRUE(AccessibleTree::toggle(sheet->includeBox(plan[1].id)));
    EXPECT_EQ(demo.model()->includedBlockCount(), 1);
    EXPECT_TRUE(sheet->approveButton()->isEnabled());
    EXPECT_FALSE(rowOf(plan[1].id)->graphicsEffect()) << "included again: no longer dimmed";

    // A time that does not exist is kept as typed; a cleared field stores the empty text.
    QLineEdit *first = sheet->startField(plan[0].id);
    first->selectAll();
    QTest::keyClicks(first, u"25:99"_qs);
    QLineEdit *second = sheet->startField(plan[1].id);
    second->setFocus();
    second->selectAll();
    QTest::keyClick(second, Qt::Key_Backspace);
    EXPECT_EQ(demo.model()->plan()[0].start, u"25:99"_qs);
    EXPECT_EQ(demo.model()->plan()[1].start, QString());
    EXPECT_EQ(demo.model()->plan()[2].start, u"14:30"_qs);
    EXPECT_TRUE(labelTexts(today).contains(u"25:99"_qs));
    // Each change was shown in the block's own row, in place: no row was made again.
    for (const auto &block : plan)
        EXPECT_EQ(rowOf(block.id), rows.value(block.id)) << block.title.toStdString();
    EXPECT_TRUE(rowOf(plan[0].id)->accessibleName().startsWith(u"25:99, 60 min, "_qs))
        << rowOf(plan[0].id)->accessibleName().toStdString();

    QTest::mouseClick(sheet->approveButton(), Qt::LeftButton);
    QTRY_VERIFY(!today->reviewSheet());
    EXPECT_TRUE(today->approved());
    EXPECT_EQ(status->text(), u"Preview approved for this demo"_qs);
    EXPECT_TRUE(today->findChild<QLabel *>(QStringLiteral("symbol-checkmark.circle")));
    shoot(demo.root.get(), QStringLiteral("demo-today-approved"));

    // Opening the sheet again withdraws the approval at once; Escape keeps the edits and the withdrawal.
    QTest::mouseClick(today->findChild<QPushButton *>(QStringLiteral("review-blocks")), Qt::LeftButton);
    QTRY_VERIFY(today->reviewSheet() && today->reviewSheet()->isVisible());
    EXPECT_FALSE(today->approved());
    EXPECT_EQ(status->text(), u"Nothing is scheduled until you approve it."_qs);
    EXPECT_EQ(today->reviewSheet()->startField(plan[0].id)->text(), u"25:99"_qs);
    demo.model()->setAppearance(Appearance::dark);
    QApplication::processEvents();
    shoot(today->reviewSheet(), QStringLiteral("demo-review-sheet-dark"));
    QTest::keyClick(today->reviewSheet()->startField(plan[2].id), Qt::Key_Escape);
    QTRY_VERIFY(!today->reviewSheet());
    EXPECT_FALSE(today->approved());
    EXPECT_EQ(demo.model()->plan()[0].start, u"25:99"_qs);

    // Approving, leaving the page and coming back starts the page afresh; the plan keeps its edits.
    QTest::mouseClick(today->findChild<QPushButton *>(QStringLiteral("review-blocks")), Qt::LeftButton);
    QTRY_VERIFY(today->reviewSheet() && today->reviewSheet()->isVisible());
    QTest::mouseClick(today->reviewSheet()->approveButton(), Qt::LeftButton);
    QTRY_VERIFY(today->approved());
    demo.go(u"memory"_qs);
    demo.go(u"today"_qs);
    QTRY_VERIFY(demo.page<TodayView>() && demo.page<TodayView>() != today);
    today = demo.page<TodayView>();
    EXPECT_FALSE(today->approved());
    EXPECT_EQ(today->statusLine()->text(), u"Nothing is scheduled until you approve it."_qs);
    EXPECT_EQ(demo.model()->plan()[0].start, u"25:99"_qs);
}

TEST(DemoTodayPromptWindow, aPromptWithBlanksAroundItOpensAConversationWithAStreamedReply)
{
    DemoRoot demo;
    auto *today = demo.page<TodayView>();
    ASSERT_TRUE(today);
    QPlainTextEdit *prompt = today->promptField();
    QToolButton *send = today->sendButton();
    EXPECT_EQ(send->accessibleName(), u"Ask Tarsel"_qs);
    EXPECT_FALSE(prompt->accessibleName().isEmpty());
    const qsizetype conversations = demo.model()->fleet().bots.size();

    // Blanks alone: the button stays disabled; Return and Ctrl+Return change nothing.
    prompt->setFocus();
    QTest::keyClicks(prompt, u"   "_qs);
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(prompt, u"  "_qs);
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(prompt, Qt::Key_Return);
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(demo.model()->destination(), ViewDestination::today);
    EXPECT_TRUE(demo.model()->sends().isEmpty());

    // A suggestion replaces the draft with exactly its text and sends nothing.
    QTest::mouseClick(today->findChild<QPushButton *>(QStringLiteral("suggestion-0")), Qt::LeftButton);
    EXPECT_EQ(demo.model()->draft(), u"Plan a lighter day"_qs);
    EXPECT_EQ(prompt->toPlainText(), u"Plan a lighter day"_qs);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(demo.model()->sends().isEmpty());
    EXPECT_EQ(demo.model()->destination(), ViewDestination::today);

    // Typed with blanks around it and sent with the button.
    prompt->selectAll();
    QTest::keyClicks(prompt, u"  Help me plan my week "_qs);
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ShiftModifier);
    shoot(demo.root.get(), QStringLiteral("demo-today-prompt"));
    QTest::mouseClick(send, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(demo.model()->destination(), ViewDestination::conversations);
    EXPECT_EQ(demo.model()->fleet().bots.size(), conversations + 1);
    ASSERT_EQ(demo.model()->sends().size(), 1);
    EXPECT_EQ(demo.model()->sends()[0].text, u"Help me plan my week"_qs);
    EXPECT_TRUE(demo.model()->draft().isEmpty());
    const std::optional<QString> thread = demo.model()->selectedThreadId();
    ASSERT_TRUE(thread);
    EXPECT_TRUE(
        demo.model()->selection().id.startsWith(QLatin1String(PrototypeModel::localConversationPrefix)));
    QTRY_VERIFY(demo.page<ConversationView>());
    // The sample reply arrives word by word.
    EXPECT_TRUE(demo.model()->streaming());
    const auto replyText = [&] {
        const QList<ZuzodozizOrir::Message> messages = demo.model()->transcripts().value(*thread);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it)
            if (it->role == ZuzodozizOrir::Message::Role::bot)
                return it->text.value_or(QString());
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(replyText().split(u' ', Qt::SkipEmptyParts).size() >= 3, 3000);
    const QString early = replyText();
    QTRY_VERIFY_WITH_TIMEOUT(replyText().size() > early.size(), 3000);
    EXPECT_TRUE(replyText().startsWith(early));
    shoot(demo.root.get(), QStringLiteral("demo-today-conversation"));
    demo.model()->stopStreamingDemo();
}

TEST(DemoBrowserWindow, takeControlAndResumeThePreviewKeepingTheChoiceAcrossPages)
{
    DemoRoot demo;
    demo.go(u"browser"_qs);
    auto *browser = demo.page<BrowserPanelView>();
    ASSERT_TRUE(browser);
    QPushButton *toggle = browser->takeoverButton();
    EXPECT_EQ(toggle->objectName(), u"takeover-toggle"_qs);
    EXPECT_EQ(browser->statusText()->text(), u"Tarsel's browser · Preview"_qs);
    EXPECT_EQ(toggle->text(), u"Take control"_qs);
    EXPECT_EQ(toggle->accessibleName(), u"Take control"_qs);
    EXPECT_TRUE(browser->findChild<QLabel *>(QStringLiteral("symbol-globe")));
    const QString headline = browser->findChild<QLabel *>(QStringLiteral("browser-headline"))->text();
    EXPECT_EQ(headline, u"a little help.\na lot more possibility."_qs);
    const QString address = browser->findChild<QLabel *>(QStringLiteral("browser-address"))->text();
    EXPECT_TRUE(QUrl(address).host().endsWith(u".example"_qs)) << address.toStdString();
    const QStringList before = labelTexts(browser->findChild<QWidget *>(QStringLiteral("browser-page")));
    shoot(demo.root.get(), QStringLiteral("demo-browser-light"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(demo.model()->browserControl(), BrowserControl::humanTakeover);
    EXPECT_EQ(browser->statusText()->text(), u"You're in control · Preview"_qs);
    EXPECT_EQ(toggle->text(), u"Resume preview"_qs);
    EXPECT_TRUE(browser->findChild<QLabel *>(QStringLiteral("symbol-laptopcomputer")));
    EXPECT_EQ(labelTexts(browser->findChild<QWidget *>(QStringLiteral("browser-page"))), before);

    // The choice is the model's: it outlives the page.
    demo.go(u"memory"_qs);
    demo.go(u"browser"_qs);
    QTRY_VERIFY(demo.page<BrowserPanelView>() && demo.page<BrowserPanelView>() != browser);
    browser = demo.page<BrowserPanelView>();
    EXPECT_EQ(browser->statusText()->text(), u"You're in control · Preview"_qs);
    demo.model()->setAppearance(Appearance::dark);
    QApplication::processEvents();
    shoot(demo.root.get(), QStringLiteral("demo-browser-dark"));

    QTest::mouseClick(browser->takeoverButton(), Qt::LeftButton);
    EXPECT_EQ(demo.model()->browserControl(), BrowserControl::agent);
    EXPECT_EQ(browser->statusText()->text(), u"Tarsel's browser · Preview"_qs);
    EXPECT_EQ(browser->takeoverButton()->text(), u"Take control"_qs);
    EXPECT_TRUE(browser->findChild<QLabel *>(QStringLiteral("symbol-globe")));
}
