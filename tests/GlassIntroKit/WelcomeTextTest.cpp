/*
 * Text blocks, page dots and buttons are checked against a virtual clock that moves only when a
 * test advances it, so delays and fades can be probed a millisecond to either side. Revealing a
 * block starts its elements one after another, and hiding it fades them together before the block
 * becomes invisible. Whether a button takes presses depends on two states of its block: revealed
 * and actions enabled. The remaining tests check sizes, fonts and the drawn transparency.
 */
#include "GlassIntroKit/Motion/VirtualIntroClock.h"
#include "GlassIntroKit/Welcome/Text/IntroButton.h"
#include "GlassIntroKit/Welcome/Text/RevealEffect.h"
#include "GlassIntroKit/Welcome/Text/WelcomePageDots.h"
#include "GlassIntroKit/Welcome/Text/WelcomeTextBlock.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace GlassIntroKit;

namespace {

// The blocks hold on to the clock's address, so the clock is declared before the window and
// outlives it. The press callbacks capture this, so the object must stay where it is while the
// blocks live. The pages list only points at the blocks and deletes nothing.
struct Texts {
    VirtualIntroClock clock;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QList<WelcomePageText *> pages;
    int presses[2] = {0, 0};

    explicit Texts(bool reducesMotion = false, bool reducesTransparency = false)
    {
        window->resize(800, 600);
        // Only this page names its own button; the greeting page leaves it unset and so shows the
        // fallback, Continue.
        GlassIntroPage own = GlassIntroPage::markPage(QStringLiteral("Mark"), QStringLiteral("Its message"));
        own.continueButton = QStringLiteral("Onwards");
        const QList<GlassIntroPage> list{
            GlassIntroPage::greetingPage(QStringLiteral("Hello"), QStringLiteral("Hi")), own};
        for (int i = 0; i < 2; ++i) {
            // The count of 4 is larger than the two blocks built here: it sets the number of dots,
            // and a later test reads the reveal of dot 3.
            auto *text = new WelcomePageText(&clock, list[i], i, 4, QStringLiteral("Continue"), reducesMotion,
                                             reducesTransparency, window.get(), window.get());
            text->onPress = [this, i] { ++presses[i]; };
            text->setGeometry(24, 300, 752, 250);
            pages.append(text);
        }
        // Showing the window does not show the blocks, which stay invisible until
        // setRevealed(true).
        window->show();
        QApplication::processEvents();
    }
};

} // namespace

TEST(WelcomePageText, ContinueLabelIsThePagesOwnOrTheWelcomes)
{
    Texts texts;
    EXPECT_EQ(texts.pages[0]->button()->text(), QStringLiteral("Continue"));
    EXPECT_EQ(texts.pages[1]->button()->text(), QStringLiteral("Onwards"));
    EXPECT_EQ(texts.pages[1]->message()->text(), QStringLiteral("Its message"));
    EXPECT_GE(texts.pages[0]->button()->sizeHint().width(), 160);
}

TEST(WelcomePageDots, ShowThePageAmongAllAndNameIt)
{
    VirtualIntroClock clock;
    const WelcomePageDots dots(&clock, 1, 4, false);
    // Pages already passed are at 0.5, the current one at 0.95 and those to come at 0.25; the
    // current dot is also stretched from 6 to 18 wide.
    const double opacities[] = {0.5, 0.95, 0.25, 0.25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dots.dotOpacity(i), opacities[i]);
        EXPECT_EQ(dots.dotRect(i).width(), i == 1 ? 18 : 6);
        EXPECT_EQ(dots.dotRect(i).height(), 6);
    }
    // Dot 2 starts after dot 0, a gap, the wide dot 1 and another gap: 36. The whole row is one
    // wide dot, three small ones and three gaps: 54.
    EXPECT_EQ(dots.dotRect(2).left(), 6 + 6 + 18 + 6);
    EXPECT_EQ(dots.sizeHint(), QSize(18 + 3 * 6 + 3 * 6, 6));
    // The index counts from zero, the spoken name from one.
    EXPECT_EQ(dots.accessibleName(), QStringLiteral("Page 2 of 4"));
}

TEST(WelcomeReveal, ElementsComeInOneAfterAnotherAndHideTogether)
{
    Texts texts;
    WelcomePageText *page = texts.pages[0];
    EXPECT_FALSE(page->isVisible());
    // The clock still stands at 0, so the delays below equal clock times.
    page->setRevealed(true);
    EXPECT_TRUE(page->isVisible());
    struct Row {
        const WelcomeReveal &reveal;
        double delay;
    };
    const WelcomeReveal &title = page->revealOf(page->title())->reveal();
    const WelcomeReveal &message = page->revealOf(page->message())->reveal();
    const WelcomeReveal &button = page->revealOf(page->button())->reveal();
    // Text elements follow each other by 0.14 s and dots by 0.035 s, so dot 3 starts at 3 × 0.035
    // = 0.105. The dots run alongside the texts instead of waiting for them.
    const QList<Row> rows{{title, 0},
                          {message, 0.14},
                          {button, 0.28},
                          {page->dots()->reveal(0), 0},
                          {page->dots()->reveal(1), 0.035},
                          {page->dots()->reveal(3), 0.105}};
    double at = 0;
    // Most steps sit 1 ms before or after a delay. At 0.034 only the title and dot 0 have begun;
    // at 0.036 dot 1 has joined them.
    for (double step : {0.0, 0.034, 0.036, 0.1, 0.139, 0.141, 0.279, 0.281}) {
        texts.clock.advanceTo(step);
        at = step;
        // Progress must be above zero exactly when the delay has passed. The tiny margin makes
        // time 0 count as not yet started for a delay of 0.
        for (const Row &r : rows)
            EXPECT_EQ(r.reveal.progress(at) > 0, at > r.delay + 1e-9) << "delay " << r.delay << " at " << at;
    }
    // Hidden: all fade, sink and blur together, then the block leaves the accessibility tree.
    texts.clock.advanceTo(3);
    EXPECT_EQ(title.opacity(3), 1);
    EXPECT_EQ(title.blur(3), 0);
    page->setRevealed(false);
    texts.clock.advanceTo(3.15);
    // Hiding has no stagger: 0.15 s in, each element has the same progress as the title, though
    // they came in at different times.
    for (const Row &r : rows)
        EXPECT_NEAR(r.reveal.progress(3.15), title.progress(3.15), 1e-12);
    EXPECT_GT(title.offset(3.15), 0);
    EXPECT_GT(title.blur(3.15), 0);
    EXPECT_TRUE(page->isVisible());
    // No events are processed here, so advancing the clock must itself end the fade and hide the
    // block.
    texts.clock.advanceTo(3.31);
    EXPECT_EQ(title.opacity(3.31), 0);
    EXPECT_FALSE(page->isVisible());
}

TEST(WelcomeReveal, ReducedMotionOnlyFadesQuickly)
{
    Texts texts(true);
    WelcomePageText *page = texts.pages[0];
    page->setRevealed(true);
    // The button normally waits longest, 0.28 s. Being partly visible at 0.05 s and complete at
    // 0.2 s shows that the stagger is gone as well as the blur and the movement.
    const WelcomeReveal &button = page->revealOf(page->button())->reveal();
    for (double t : {0.05, 0.1, 0.15}) {
        texts.clock.advanceTo(t);
        EXPECT_GT(button.opacity(t), 0);
        EXPECT_LT(button.opacity(t), 1);
        EXPECT_EQ(button.blur(t), 0);
        EXPECT_EQ(button.offset(t), 0);
    }
    texts.clock.advanceTo(0.2);
    EXPECT_EQ(button.opacity(0.2), 1);
}

TEST(WelcomePageText, TitlesFollowTheWidth)
{
    VirtualIntroClock clock;
    QWidget window;
    // Both blocks are declared after the window and so destroyed before it; a child on the stack
    // that outlived its parent widget would be deleted twice.
    WelcomePageText page(&clock, GlassIntroPage::markPage("T", "M"), 0, 2, "Continue", false, false, &window,
                         &window);
    WelcomeReadyText ready(&clock, 1, 2, "Ready", "Start", false, false, &window);
    struct Row {
        bool compact;
        int page, ready;
    };
    for (const Row &r : {Row{true, 26, 34}, Row{false, 32, 46}}) {
        page.setCompact(r.compact);
        ready.setCompact(r.compact);
        EXPECT_EQ(page.title()->font().pixelSize(), r.page);
        EXPECT_EQ(ready.title()->font().pixelSize(), r.ready);
        EXPECT_EQ(page.title()->font().weight(), QFont::DemiBold);
    }
    // The ready screen has no message label, so callers must expect null here.
    EXPECT_EQ(ready.message(), nullptr);
}

TEST(WelcomePageText, OnlyTheRevealedBlockTakesReturnAndOnlyWhenNotBusy)
{
    Texts texts;
    // Actions are enabled on both blocks but only page 1 is revealed, so a button that is disabled
    // below is disabled for want of the reveal.
    for (WelcomePageText *page : texts.pages)
        page->setActionsEnabled(true);
    texts.pages[1]->setRevealed(true);
    texts.window->activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(texts.pages[0]->button()->isEnabled());
    EXPECT_FALSE(texts.pages[0]->button()->isDefaultAction());
    EXPECT_TRUE(texts.pages[1]->button()->isEnabled());
    EXPECT_TRUE(texts.pages[1]->button()->isDefaultAction());
    // The key goes to the window, not to a button, so the press can arrive only through the
    // default action.
    QTest::keyClick(texts.window.get(), Qt::Key_Return);
    EXPECT_EQ(texts.presses[0], 0);
    EXPECT_EQ(texts.presses[1], 1);

    // Busy: the revealed button is disabled and Return does nothing.
    texts.pages[1]->setActionsEnabled(false);
    EXPECT_FALSE(texts.pages[1]->button()->isEnabled());
    QTest::keyClick(texts.window.get(), Qt::Key_Return);
    EXPECT_EQ(texts.presses[1], 1);
}

TEST(IntroButton, ReducedTransparencyDrawsABorderedSolidButton)
{
    IntroButton glass(QStringLiteral("Go"), false), solid(QStringLiteral("Go"), true);
    glass.resize(glass.sizeHint());
    solid.resize(solid.sizeHint());
    // Rendering with DrawChildren alone leaves out the window background, which Qt would otherwise
    // paint first and which would hide the glass button's transparency.
    const auto drawn = [](QWidget &button) {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage a = drawn(glass), b = drawn(solid);
    // The sample lies a quarter of the way across at half height, inside the button's body and
    // away from its border and horizontal centre.
    const QPoint middle(a.width() / 4, a.height() / 2);
    // The glass button lets what is behind it through; the solid one is opaque.
    EXPECT_LT(qAlpha(a.pixel(middle)), 160);
    EXPECT_EQ(qAlpha(b.pixel(middle)), 255);
}
