#include "GlassIntroKit/Welcome/Model/WelcomePlayer.h"
#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

const IntroCanvas canvas{QSizeF(1000, 800), 0.5, 600.0};

// A motion with every answer given: its frame is one square piece named after the motion, so a test can
// tell which segment drew it and what the player did to it.
struct FakeMotion : IntroMotion {
    QString name;
    double settle = 0;
    double text = 0;
    bool absorbs = false;
    double exit = 0.9;
    IntroHandoff gives = Handoff::Other{};
    IntroContext ctx{canvas, GlassIntroMarkOutline::standard()};
    IntroEntry entry = Entry::FromSeed{};

    const IntroContext &context() const override { return ctx; }
    double settleTime() const override { return settle; }
    double textTime() const override { return text; }
    bool absorbsSeed() const override { return absorbs; }
    double exitDuration() const override { return exit; }
    IntroHandoff handoff(double, const IntroInteraction &) const override { return gives; }
    IntroFrame frame(double, const IntroInteraction &) const override
    {
        IntroFrame f;
        QPainterPath square;
        square.addRect(QRectF(100, 100, 100, 100));
        f.glass.append(GlassPiece{name, square});
        return f;
    }
};

IntroMotionPointer fake(const QString &name, double settle, bool absorbs = false,
                        IntroHandoff gives = Handoff::Other{}, double text = 0)
{
    auto m = std::make_shared<FakeMotion>();
    m->name = name;
    m->settle = settle;
    m->absorbs = absorbs;
    m->gives = gives;
    m->text = text;
    return m;
}

template <typename H> bool after(const IntroHandoff &h)
{
    return std::holds_alternative<H>(h);
}

bool never(const IntroHandoff &)
{
    return false;
}

QStringList ids(const IntroFrame &frame)
{
    QStringList out;
    for (const GlassPiece &p : frame.glass)
        out << p.id;
    return out;
}

WelcomePlayer::Segment segment(IntroMotionPointer motion, double start, IntroEntry entry = Entry::FromSeed{})
{
    return WelcomePlayer::Segment{std::move(motion), start, std::move(entry), std::nullopt};
}

} // namespace

TEST(WelcomePlayer, TurnsCarryOnExitOrDissolve)
{
    struct Row {
        const char *name;
        WelcomePlayer::Segment last;
        double at;
        bool (*continues)(const IntroHandoff &);
        bool arrivesEmpty;
        double expectedStart;
        int entryIndex; // 0 hand-off, 1 seed, 2 empty
        std::optional<WelcomePlayer::Exit> expectedExit;
    };
    const Row rows[] = {
        // The launch segment settles at once and absorbs its seed: the greeting carries on at the turn.
        {"launch to greeting", segment(fake("launch", 0, true, Handoff::Launch{}), 0), 0.2,
         &after<Handoff::Launch>, false, 0.2, 0, std::nullopt},
        // Begun from the seed without absorbing it: not settled before start + 0.55.
        {"seed decay holds the carry", segment(fake("a", 0, false, Handoff::Word{}), 10), 10.1,
         &after<Handoff::Word>, false, 10.55, 0, std::nullopt},
        // Still 4 s from settling: no carry, the old page exits over its own duration.
        {"too far from settling", segment(fake("a", 5, true, Handoff::Word{}), 0), 1, &after<Handoff::Word>,
         false, 1.9, 1, WelcomePlayer::Exit{1, 0.9, false}},
        // A page that arrives empty: the old picture dissolves over 0.6 s.
        {"rest dissolves", segment(fake("a", 1, true), 0), 3, &never, true, 3.6, 2,
         WelcomePlayer::Exit{3, 0.6, true}},
        // A turn asked before the last start counts from that start.
        {"turn before the last start", segment(fake("a", 5, true), 8), 3, &never, false, 8.9, 1,
         WelcomePlayer::Exit{8, 0.9, false}},
    };
    for (const Row &r : rows) {
        WelcomePlayer player({r.last});
        IntroEntry built;
        const WelcomePlayer::Turn turn =
            player.turn(r.at, {}, r.continues, r.arrivesEmpty, [&](const IntroEntry &entry) {
                built = entry;
                return fake("next", 1.2, false, Handoff::Other{}, 0.6);
            });
        SCOPED_TRACE(r.name);
        // A page that starts at the turn's time leaves the old one behind: the turn trims it.
        ASSERT_EQ(player.segments().size(), r.expectedStart <= r.at ? 1 : 2);
        const WelcomePlayer::Segment &next = player.segments().last();
        EXPECT_DOUBLE_EQ(next.start, r.expectedStart);
        EXPECT_EQ(int(built.index()), r.entryIndex);
        EXPECT_EQ(int(next.entry.index()), r.entryIndex);
        const auto exit = player.segments().size() == 2 ? player.segments().first().exit : std::nullopt;
        ASSERT_EQ(exit.has_value(), r.expectedExit.has_value());
        if (exit) {
            EXPECT_DOUBLE_EQ(exit->from, r.expectedExit->from);
            EXPECT_DOUBLE_EQ(exit->duration, r.expectedExit->duration);
            EXPECT_EQ(exit->dissolves, r.expectedExit->dissolves);
        }
        EXPECT_DOUBLE_EQ(turn.textTime, r.expectedStart + 0.6);
        EXPECT_DOUBLE_EQ(turn.settleTime, r.expectedStart + 1.2);
    }
}

TEST(WelcomePlayer, FramesShowTheActiveSegmentWithItsSeedAndExit)
{
    WelcomePlayer player({segment(fake("a", 5, false), 2)});
    // Before the first start: the first segment at local time 0, with the full seed behind it.
    EXPECT_EQ(ids(player.frame(0, {})), QStringList({"seed", "a"}));
    EXPECT_EQ(player.frame(0, {}).glass[0].path.boundingRect().width(), 98);
    // The seed decays away over 0.55 s; under reduced motion it is never drawn.
    EXPECT_EQ(ids(player.frame(2.3, {})), QStringList({"seed", "a"}));
    EXPECT_EQ(ids(player.frame(2.6, {})), QStringList({"a"}));
    EXPECT_EQ(ids(player.frame(2.0, IntroInteraction{true, 0})), QStringList({"a"}));

    // A turn to a page that arrives empty: the old picture shrinks in place, then the new one shows.
    player.turn(4, {}, &never, true, [](const IntroEntry &) { return fake("rest", 0, true); });
    const IntroFrame mid = player.frame(4.3, {});
    EXPECT_EQ(ids(mid), QStringList({"a"}));
    EXPECT_NEAR(mid.glass[0].path.boundingRect().width(), 50, 1e-9);
    EXPECT_EQ(ids(player.frame(4.6, {})), QStringList({"rest"}));

    // A collapse exit ends in the seed alone.
    WelcomePlayer collapsing({segment(fake("b", 5, true), 0)});
    collapsing.turn(1, {}, &never, false, [](const IntroEntry &) { return fake("c", 1, true); });
    EXPECT_EQ(ids(collapsing.frame(1.0 + 0.9 - 1e-9, {})), QStringList({"seed"}));
    EXPECT_EQ(ids(collapsing.frame(1.9, {})), QStringList({"c"}));
}

TEST(WelcomePlayer, ReducedMotionLeavesOneRestingSegment)
{
    WelcomePlayer player({segment(fake("a", 5, true, Handoff::Word{}), 0)});
    const IntroInteraction reduced{true, 0};
    // Even far from settling, the next page carries on and is at rest at once.
    const WelcomePlayer::Turn turn = player.turn(1, reduced, &after<Handoff::Word>, false,
                                                 [](const IntroEntry &) { return fake("b", 2, false); });
    EXPECT_EQ(turn, (WelcomePlayer::Turn{1, 1}));
    ASSERT_EQ(player.segments().size(), 1);
    EXPECT_DOUBLE_EQ(player.segments()[0].start, -1);
    EXPECT_TRUE(std::holds_alternative<IntroHandoff>(player.segments()[0].entry));
    EXPECT_FALSE(player.isMoving(1, reduced));
    EXPECT_FALSE(player.isMoving(1, {})); // at rest from its settle time
    EXPECT_TRUE(player.isMoving(0.5, {}));
}

TEST(WelcomePlayer, TrimsSegmentsThatCanNoLongerShow)
{
    WelcomePlayer player({segment(fake("a", 0, true, Handoff::Word{}), 0)});
    const auto build = [](const IntroEntry &) { return fake("n", 0, true, Handoff::Word{}); };
    player.turn(1, {}, &after<Handoff::Word>, false, build);
    player.turn(2, {}, &after<Handoff::Word>, false, build);
    player.turn(3, {}, &after<Handoff::Word>, false, build);
    // Each turn keeps the segment active at its time and those after it.
    ASSERT_EQ(player.segments().size(), 1);
    EXPECT_DOUBLE_EQ(player.segments()[0].start, 3);
    EXPECT_EQ(player.canvas(3), canvas);
}

namespace {

GlassIntro chainIntro()
{
    GlassIntro intro("Tarsel", GlassIntroMark::symbol("m", GlassIntroColor(Qt::red)));
    intro.pages = {GlassIntroPage::greetingPage("g", ""), GlassIntroPage::markPage("k", ""),
                   GlassIntroPage::symbolsPage("s", "", {"a", "m", "b"}),
                   GlassIntroPage::symbolsPage("t", "", {"b", "d"}, "c"),
                   GlassIntroPage::scenePage("x", "", GlassIntroScene())};
    intro.finale = {"one", "two", "three", "four", "five"};
    return intro;
}

// A chain of fakes: each picture hands off what its successor carries on from.
const PictureMotionType &chainTypes(IntroPicture picture)
{
    static const auto make = [](IntroHandoff gives) {
        return [gives](const IntroEntry &, const IntroContext &) -> IntroMotionPointer {
            return fake("x", 1, false, gives);
        };
    };
    static const PictureMotionType greeting{
        &after<Handoff::Launch>, false,
        [](const IntroEntry &e, const IntroContext &c) { return make(Handoff::Word{})(e, c); }};
    static const PictureMotionType mark{
        &after<Handoff::Word>, false,
        [](const IntroEntry &e, const IntroContext &c) { return make(Handoff::Mark{})(e, c); }};
    static const PictureMotionType symbols{&after<Handoff::Mark>, false,
                                           [](const IntroEntry &e, const IntroContext &c) {
                                               return make(Handoff::Symbols{{"a"}, "c"})(e, c);
                                           }};
    static const PictureMotionType scene{
        &after<Handoff::Symbols>, false,
        [](const IntroEntry &e, const IntroContext &c) { return make(Handoff::Other{})(e, c); }};
    static const PictureMotionType rest{&never, true, [](const IntroEntry &e, const IntroContext &c) {
                                            return make(Handoff::Other{})(e, c);
                                        }};
    switch (picture) {
    case IntroPicture::greeting:
        return greeting;
    case IntroPicture::mark:
        return mark;
    case IntroPicture::symbols:
        return symbols;
    case IntroPicture::scene:
        return scene;
    default:
        return rest;
    }
}

} // namespace

TEST(WelcomeContent, RestingMotionRebuildsTheChainOfHandoffs)
{
    GlassIntro intro = chainIntro();
    intro.pages.removeAt(3); // greeting, mark, symbols, scene
    const WelcomeContent content(intro);
    const auto context = [](int page) {
        IntroContext c{canvas, GlassIntroMarkOutline::standard()};
        c.page = page;
        return c;
    };
    const auto carried = content.restingMotion(3, true, {}, context, &chainTypes);
    ASSERT_TRUE(std::holds_alternative<IntroHandoff>(carried.entry));
    const auto &handoff = std::get<IntroHandoff>(carried.entry);
    ASSERT_TRUE(std::holds_alternative<Handoff::Symbols>(handoff));
    EXPECT_EQ(std::get<Handoff::Symbols>(handoff).center, QString("c"));
    EXPECT_TRUE(std::holds_alternative<Entry::FromSeed>(
        content.restingMotion(3, false, {}, context, &chainTypes).entry));
    // Past the last page: the rest picture, which arrives empty.
    EXPECT_TRUE(
        std::holds_alternative<Entry::Empty>(content.restingMotion(4, true, {}, context, &chainTypes).entry));
    // Page 0 always begins from the seed: the launch is not part of the chain.
    EXPECT_TRUE(std::holds_alternative<Entry::FromSeed>(
        content.restingMotion(0, true, {}, context, &chainTypes).entry));
}

TEST(WelcomeContent, PerPageAnswers)
{
    const WelcomeContent content(chainIntro());
    EXPECT_EQ(content.finale, QStringList({"one", "two", "three"}));
    EXPECT_EQ(content.tracedSymbols(), QStringList({"m", "a", "b", "c", "d"}));
    EXPECT_EQ(content.centerSymbol(2), QString("m"));
    EXPECT_EQ(content.centerSymbol(3), QString("c"));
    EXPECT_EQ(content.centerSymbol(0), std::nullopt);
    EXPECT_EQ(content.centerSymbol(9), std::nullopt);

    GlassIntro custom = chainIntro();
    custom.mark = GlassIntroMark::standard();
    custom.pages[4] = GlassIntroPage::scenePage("x", "", [] { return nullptr; });
    custom.pages[4].centerSymbol = "z";
    const WelcomeContent other(custom);
    EXPECT_EQ(other.centerSymbol(2), std::nullopt);
    EXPECT_EQ(other.centerSymbol(4), std::nullopt);
    EXPECT_EQ(other.sceneLook(4).customPage, 4);
    EXPECT_FALSE(other.sceneLook(4).revealsRendering);
    EXPECT_EQ(other.sceneLook(1), SceneLook::standard());
}
