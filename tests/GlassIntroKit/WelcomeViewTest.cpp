#include "GlassIntroKit/Welcome/WelcomeView.h"
#include "GlassIntroKit/Motion/VirtualIntroClock.h"
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"
#include "GlassIntroKit/Welcome/Text/WelcomeTextBlock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace GlassIntroKit;

namespace {

QWidget *card()
{
    return new QLabel(QStringLiteral("Card"));
}

GlassIntro cardsAndMark()
{
    return GlassIntro(QStringLiteral("Tarsel"), GlassIntroMark::standard(),
                      {GlassIntroPage::cardPage("One", "First", card),
                       GlassIntroPage::cardPage("Two", "Second", card),
                       GlassIntroPage::markPage("Three", "Third")});
}

// A welcome on a virtual clock, shown offscreen, whose clock starts once the symbols are traced.
struct Welcome {
    VirtualIntroClock clock;
    int finishes = 0;
    std::unique_ptr<WelcomeView> view;
    double origin = 0;

    explicit Welcome(const GlassIntro &intro = cardsAndMark(), bool reducesMotion = false,
                     QSize size = QSize(1000, 700))
    {
        view = std::make_unique<WelcomeView>(WelcomeContent(intro), reducesMotion, false, &clock,
                                             [this] { ++finishes; });
        view->resize(size);
        view->show();
        QElapsedTimer waited;
        waited.start();
        while (!view->hasStarted() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        origin = clock.now();
    }

    // Moves the welcome's own clock to t, in display frames; with painting, the view paints what each
    // frame asked for before the next.
    void at(double t, bool painting = false)
    {
        const double end = origin + t;
        while (clock.now() + 1.0 / 60 < end) {
            clock.advance(1.0 / 60);
            if (painting)
                QApplication::processEvents();
        }
        clock.advanceTo(end);
        QApplication::processEvents();
    }
    WelcomePlayer::Segment last() const { return view->player()->segments().last(); }
};

} // namespace

TEST(WelcomeView, StartsWithTheFirstPageAfterTheLaunchHandOff)
{
    Welcome w;
    ASSERT_TRUE(w.view->hasStarted());
    EXPECT_EQ(w.view->currentPage(), 0);
    EXPECT_TRUE(w.view->isBusy());
    // The launch mark exits over 1.6 s; the card's texts follow 0.6 s after, and it rests at 1.2 s.
    EXPECT_NEAR(w.last().start, 1.6, 1e-9);
    w.at(2.19);
    EXPECT_FALSE(w.view->revealedPage());
    w.at(2.21);
    EXPECT_EQ(w.view->revealedPage(), 0);
    EXPECT_FALSE(w.view->isBusy());
    EXPECT_TRUE(w.view->isMoving());
    w.at(2.86);
    EXPECT_FALSE(w.view->isMoving());
    // The black base fades in over 0.6 s; the backdrop waits max(2.2 − 2.8, 0.6) s and takes 3 s.
    EXPECT_EQ(w.view->blackOpacity(), 1);
    EXPECT_GT(w.view->pictureOpacity(), 0);
    EXPECT_LT(w.view->pictureOpacity(), 1);
    w.at(3.61);
    EXPECT_EQ(w.view->pictureOpacity(), 1);
    EXPECT_EQ(w.view->pictureScale(), 1);
    EXPECT_EQ(w.view->pictureBlur(), 0);
}

TEST(WelcomeView, AGreetingFirstPageWritesOnFromTheLaunchMark)
{
    Welcome w(
        GlassIntro(QStringLiteral("Tarsel"), GlassIntroMark::standard(),
                   {GlassIntroPage::greetingPage("Hello", "First"), GlassIntroPage::markPage("Mark", "")}));
    // The launch hands its mark on at once: the greeting starts with the clock, from the canvas centre.
    EXPECT_EQ(w.last().start, 0);
    EXPECT_TRUE(std::holds_alternative<IntroHandoff>(w.last().entry));
    const IntroFrame first = w.view->player()->frame(0, {});
    EXPECT_TRUE(first.glass.isEmpty());
    ASSERT_TRUE(first.mark);
    EXPECT_EQ(first.mark->center, QPointF(500, 350));
    // The backdrop waits until 2.8 s before the text, 2.154 s, and the text comes at 4.954 s.
    w.at(2.14);
    EXPECT_EQ(w.view->pictureOpacity(), 0);
    w.at(2.18);
    EXPECT_GT(w.view->pictureOpacity(), 0);
    w.at(4.94);
    EXPECT_FALSE(w.view->revealedPage());
    w.at(4.97);
    EXPECT_EQ(w.view->revealedPage(), 0);
    // The page rests at 6.35 s; the flags follow 0.05 s later.
    w.at(6.38);
    EXPECT_TRUE(w.view->isMoving());
    w.at(6.42);
    EXPECT_FALSE(w.view->isMoving());
}

TEST(WelcomeView, AWholeRunTurnsEachPageOnceAndFinishesOnce)
{
    Welcome w;
    w.at(2.3);
    w.view->advance(0);
    const int segments = int(w.view->player()->segments().size());
    w.view->advance(0); // a second press while the first turns
    w.view->advance(1); // and one for a page that is not shown
    EXPECT_EQ(int(w.view->player()->segments().size()), segments);
    EXPECT_EQ(w.view->currentPage(), 1);
    EXPECT_FALSE(w.view->revealedPage());
    EXPECT_TRUE(w.view->isBusy());
    // The backdrop turns on its curve over 2.2 s.
    w.at(2.3 + 1.1);
    EXPECT_GT(w.view->backdropPage(), 0);
    EXPECT_LT(w.view->backdropPage(), 1);
    w.at(2.3 + 2.2);
    EXPECT_EQ(w.view->backdropPage(), 1);

    for (int page = 1; page <= 3; ++page) {
        w.at(w.view->elapsed() + 6);
        ASSERT_EQ(w.view->revealedPage(), page);
        if (page < 3)
            w.view->advance(page);
    }
    // The ready screen: start twice, finish once.
    w.view->beginFinale();
    w.view->beginFinale();
    EXPECT_TRUE(w.view->isFinishing());
    const double s = w.last().start;
    const double end = s + 10.4 + 0.52; // three finale words: settled at 10.4, then the black fades
    w.at(end - 0.01);
    EXPECT_EQ(w.finishes, 0);
    EXPECT_EQ(w.view->pictureOpacity(), 0);
    w.at(end + 0.01);
    EXPECT_EQ(w.finishes, 1);
    EXPECT_EQ(w.view->blackOpacity(), 0);
    w.at(end + 5);
    EXPECT_EQ(w.finishes, 1);
}

TEST(WelcomeView, ABurstOfResizesRebuildsTheRestingPageOnce)
{
    Welcome w;
    w.at(3);
    ASSERT_FALSE(w.view->isMoving());
    const int before = w.view->rebuildCount();
    for (int i = 1; i <= 5; ++i) {
        w.view->resize(1000 + 20 * i, 700);
        w.at(3 + 0.1 * i);
    }
    // Last change at 3.4: nothing until 3.65.
    w.at(3.64);
    EXPECT_EQ(w.view->rebuildCount(), before);
    w.at(3.66);
    EXPECT_EQ(w.view->rebuildCount(), before + 1);
    EXPECT_EQ(w.last().motion->context().canvas.size, QSizeF(1100, 700));
    // Already at rest from the replaced segment's start, which it keeps.
    EXPECT_NEAR(w.last().start, 1.6, 1e-9);
    EXPECT_FALSE(w.view->isMoving());
}

TEST(WelcomeView, APageRebuiltBeforeItRestsIsRebuiltAtRest)
{
    Welcome w;
    // The first card starts at 1.6 and rests at 2.8; its texts show from 2.2. A resize and a continue
    // before 2.8: the turn lays the page out again first, and the replaced start would leave it moving.
    w.at(2.25);
    w.view->resize(900, 650);
    w.at(2.3);
    const int before = w.view->rebuildCount();
    w.view->advance(0);
    ASSERT_EQ(w.view->rebuildCount(), before + 1);
    const WelcomePlayer::Segment &rebuilt = w.view->player()->segments().first();
    EXPECT_EQ(rebuilt.motion->context().canvas.size, QSizeF(900, 650));
    EXPECT_NEAR(rebuilt.start, 2.3 - 1.2, 1e-9);
    ASSERT_TRUE(rebuilt.exit);
    EXPECT_NEAR(rebuilt.exit->from, 2.3, 1e-9);
}

namespace {

GlassIntro scenePages(const GlassIntroScene &scene)
{
    return GlassIntro(QStringLiteral("Tarsel"), GlassIntroMark::standard(),
                      {GlassIntroPage::scenePage("Scene", "Turning", scene)});
}

float yawNow(const Welcome &w)
{
    return w.view->player()->frame(w.view->elapsed(), IntroInteraction{}).scene->yaw;
}

} // namespace

TEST(WelcomeView, AResizeOfATurningSceneKeepsItsYawRunning)
{
    Welcome w(scenePages(GlassIntroScene{}));
    const double start = w.last().start;
    const double settled = start + w.last().motion->settleTime();
    w.at(settled + 1);
    EXPECT_TRUE(w.view->isMoving()); // live: the shape keeps turning
    EXPECT_EQ(yawNow(w), float(0.6 + 0.32 * (w.view->elapsed() - start)));

    const int before = w.view->rebuildCount();
    w.view->resize(900, 650);
    w.at(settled + 1.3);
    ASSERT_EQ(w.view->rebuildCount(), before + 1);
    EXPECT_EQ(w.last().motion->context().canvas.size, QSizeF(900, 650));
    // The yaw runs on from where it was, as if nothing had been rebuilt.
    EXPECT_EQ(w.last().start, start);
    for (double t : {settled + 1.3, settled + 2.0}) {
        w.at(t);
        EXPECT_NEAR(yawNow(w), 0.6 + 0.32 * (t - start), 1e-5) << t;
    }
    EXPECT_TRUE(w.view->isMoving());
}

TEST(WelcomeView, AResizeOfAPhysicsPageBackToASizeItHadRunsNoNewDrop)
{
    Welcome w(
        GlassIntro(QStringLiteral("Tarsel"), GlassIntroMark::standard(),
                   {GlassIntroPage::physicsPage("Drop", "Falling",
                                                {QStringLiteral("star.fill"), QStringLiteral("leaf.fill"),
                                                 QStringLiteral("bolt.fill")})}));
    const auto drop = [&w] {
        const auto *physics = dynamic_cast<const PhysicsMotion *>(w.last().motion.get());
        return physics ? physics->reveal().samples().data() : nullptr;
    };
    const auto *first = drop();
    ASSERT_TRUE(first);
    double t = w.last().start + w.last().motion->settleTime() + 0.1;
    w.at(t);
    // Each rebuild is already at rest; the drop of a size seen before is not simulated again.
    w.view->resize(1100, 700);
    w.at(t += 0.3);
    const auto *wider = drop();
    EXPECT_NE(wider, first);
    w.view->resize(1000, 700);
    w.at(t += 0.3);
    EXPECT_EQ(drop(), first);
    EXPECT_FALSE(w.view->isMoving());
}

TEST(WelcomeView, AResizeDuringATurnWaitsForTheSettle)
{
    Welcome w;
    w.at(2.3);
    w.view->advance(0);
    const int before = w.view->rebuildCount();
    w.view->resize(900, 650);
    w.at(2.3 + 0.3);
    EXPECT_EQ(w.view->rebuildCount(), before);
    // Card to card: the first collapses (0.9 s), the second takes 1.2 s to rest.
    const double settled = w.last().start + w.last().motion->settleTime();
    w.at(settled + 0.06);
    EXPECT_EQ(w.view->rebuildCount(), before + 1);
    EXPECT_EQ(w.last().motion->context().canvas.size, QSizeF(900, 650));
}

TEST(WelcomeView, ContextsFallBackToSevenTenthsForAnUnmeasuredTextTop)
{
    Welcome w;
    const IntroContext ready = w.view->context(3);
    EXPECT_EQ(ready.textTop, 0.7 * 700);
    EXPECT_TRUE(ready.symbols.isEmpty());
    EXPECT_EQ(ready.words, QStringList({"Welcome", "to", "Tarsel"}));
    const IntroContext first = w.view->context(0);
    EXPECT_EQ(first.textTop, w.view->textTops().value(0));
    EXPECT_LT(first.textTop, 700 - 56);
    EXPECT_EQ(w.view->stageBottom(), first.textTop); // all pages' blocks share a top here or below
}

// A resting page is built again when its own texts moved, even though the canvas and the stage's bottom
// (the smallest top of all pages) stayed: its picture keeps clear of where its texts are now. The ready
// screen's texts are never measured: it compares with 0.7 × H and is not rebuilt at every settle.
TEST(WelcomeView, APageIsRebuiltWhenOnlyItsOwnTextTopMoved)
{
    Welcome w;
    w.at(3);
    ASSERT_FALSE(w.view->isMoving());
    const double top = w.view->textTops().value(0);
    ASSERT_EQ(w.view->stageBottom(), top);
    const int before = w.view->rebuildCount();

    // Page 1's block holds the smallest top where page 0's was; page 0's block moves down by 30.
    WelcomePageText *own = w.view->pageText(0);
    WelcomePageText *other = w.view->pageText(1);
    other->move(other->x(), own->y());
    own->move(own->x(), own->y() + 30);
    other->reportTop();
    own->reportTop();
    ASSERT_EQ(w.view->textTops().value(0), top + 30);
    ASSERT_EQ(w.view->textTops().value(1), top);

    // The turn first lays the resting page out again, then turns from it.
    w.view->advance(0);
    EXPECT_EQ(w.view->rebuildCount(), before + 1);
    EXPECT_EQ(w.view->stageBottom(), top);
    const WelcomePlayer::Segment &rebuilt = w.view->player()->segments().first();
    EXPECT_EQ(rebuilt.motion->context().page, 0);
    EXPECT_EQ(rebuilt.motion->context().textTop, top + 30);

    for (int page = 1; page <= 3; ++page) {
        w.at(w.view->elapsed() + 6);
        ASSERT_EQ(w.view->revealedPage(), page);
        if (page < 3)
            w.view->advance(page);
    }
    EXPECT_FALSE(w.view->isMoving());
    EXPECT_EQ(w.view->rebuildCount(), before + 1);
    EXPECT_EQ(w.last().motion->context().textTop, 0.7 * 700);
}

TEST(WelcomeView, ReducedMotionTimings)
{
    Welcome w(cardsAndMark(), true);
    // Turns are immediate: the page is at rest from the start, its texts wait the shortest 0.3 s.
    EXPECT_FALSE(w.view->player()->isMoving(0, {true, 0}));
    // Black base 0.35 s; the backdrop at once with a 0.35 s ease-out, never blurred.
    w.at(0.175);
    EXPECT_GT(w.view->pictureOpacity(), 0.5);
    w.at(0.29);
    EXPECT_FALSE(w.view->revealedPage());
    w.at(0.31);
    ASSERT_EQ(w.view->revealedPage(), 0);
    w.at(0.35);
    EXPECT_EQ(w.view->blackOpacity(), 1);
    EXPECT_EQ(w.view->pictureOpacity(), 1);
    EXPECT_EQ(w.view->pictureScale(), 1);
    // A turn: the backdrop changes in 0.4 s and the texts wait 0.3 s.
    w.at(2);
    w.view->advance(0);
    w.at(2.29);
    EXPECT_FALSE(w.view->revealedPage());
    w.at(2.31);
    EXPECT_EQ(w.view->revealedPage(), 1);
    w.at(2.39);
    EXPECT_LT(w.view->backdropPage(), 1);
    w.at(2.4);
    EXPECT_EQ(w.view->backdropPage(), 1);
    // No drags under reduce motion.
    EXPECT_FALSE(w.view->hasDragSurface());
}

TEST(WelcomeView, ReducedMotionFinale)
{
    GlassIntro intro = cardsAndMark();
    intro.pages = {GlassIntroPage::markPage("One", "First")};
    Welcome w(intro, true);
    w.at(1);
    w.view->advance(0);
    w.at(2);
    ASSERT_EQ(w.view->revealedPage(), 1);
    // The finale is at once at rest: the backdrop fades out over 0.3 s, the black base 0.6 s after that
    // fade began, over 0.2 s, and the welcome finishes 0.22 s after the black fade began.
    w.view->beginFinale();
    w.at(2.29);
    EXPECT_GT(w.view->pictureOpacity(), 0);
    w.at(2.3);
    EXPECT_NEAR(w.view->pictureOpacity(), 0, 1e-9);
    w.at(2.59);
    EXPECT_EQ(w.view->blackOpacity(), 1);
    w.at(2.6 + 0.21);
    EXPECT_EQ(w.finishes, 0);
    EXPECT_LT(w.view->blackOpacity(), 1);
    w.at(2.6 + 0.23);
    EXPECT_EQ(w.finishes, 1);
}

TEST(WelcomeView, ASettledPageIsNotPaintedAgain)
{
    Welcome w(cardsAndMark(), false, QSize(400, 300));
    w.at(1, true);
    const int moving = w.view->paintCount();
    w.at(1.5, true);
    EXPECT_GT(w.view->paintCount(), moving + 20);
    w.at(4, true); // settled, backdrop revealed
    const int settled = w.view->paintCount();
    w.at(5, true);
    EXPECT_EQ(w.view->paintCount(), settled);
}

TEST(WelcomeView, DragsTurnTheSceneOnlyOnInteractivePages)
{
    Welcome w;
    w.at(3);
    EXPECT_FALSE(w.view->hasDragSurface()); // a card page takes no drags
    QTest::mousePress(w.view.get(), Qt::LeftButton, {}, QPoint(500, 300));
    QTest::mouseMove(w.view.get(), QPoint(600, 300));
    QTest::mouseRelease(w.view.get(), Qt::LeftButton, {}, QPoint(600, 300));
    EXPECT_EQ(w.view->yawOffset(), 0);

    // A draggable scene turns with the drag; one that is not takes none.
    for (const bool draggable : {true, false}) {
        GlassIntroScene scene;
        scene.isDraggable = draggable;
        Welcome s(scenePages(scene));
        s.at(s.last().start + s.last().motion->settleTime() + 0.1);
        EXPECT_EQ(s.view->hasDragSurface(), draggable);
        const float still = yawNow(s);
        QTest::mousePress(s.view.get(), Qt::LeftButton, {}, QPoint(500, 300));
        QTest::mouseMove(s.view.get(), QPoint(600, 300));
        QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, QPoint(600, 300));
        const float dragged = s.view->player()
                                  ->frame(s.view->elapsed(), IntroInteraction{false, s.view->yawOffset()})
                                  .scene->yaw;
        EXPECT_NEAR(dragged - still, draggable ? 0.01 * 100 : 0, 1e-5) << draggable;
    }
}

TEST(WelcomeView, BackdropStylesEndWithTheReadyScreen)
{
    const QList<BackdropStyle> styles = WelcomeView::backdropStyles(WelcomeContent(cardsAndMark()));
    ASSERT_EQ(styles.size(), 4);
    EXPECT_EQ(styles[2].points, BackdropStyle(GlassIntroBackground::automatic(), IntroPicture::mark).points);
    EXPECT_EQ(styles[3].colors, BackdropStyle(GlassIntroBackground::automatic(), IntroPicture::rest).colors);
}
