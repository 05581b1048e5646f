/*
 * Checks the welcome motions as functions of time: a motion is built from a context, usually with
 * an entry, then asked for frames, exit frames and timings, with no clock running. Four tests
 * assert geometry and opacity at chosen instants. The last writes frames of five motions as text
 * through IntroFrameDigest and compares them with a recorded file, which catches changes the
 * chosen assertions miss. The context named standard is constant and shared by the tests.
 */
#include "GlassIntroKit/Welcome/Motions/Card/CardMotion.h"
#include "GlassIntroKit/Welcome/Motions/Launch/LaunchMotion.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkMotion.h"
#include "GlassIntroKit/Welcome/Motions/Rest/RestMotion.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrameDigest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

IntroContext contextOf(const IntroCanvas &canvas, double textTop)
{
    IntroContext context{canvas, GlassIntroMarkOutline::standard()};
    context.textTop = textTop;
    context.page = 2;
    return context;
}

const IntroContext standard = contextOf(IntroCanvas{QSizeF(1000, 800), 0.76, std::nullopt}, 600);

} // namespace

TEST(CardMotion, GrowsFromTheSeedIntoItsRestingCard)
{
    struct Row {
        IntroCanvas canvas;
        double textTop;
        QRectF card;
    };
    // Both cards are centred across the canvas and end above the text: 240 + 520 / 2 = 500 of 1000
    // and 128 + 320 = 448 above 600; on the small canvas, 56 + 288 / 2 = 200 of 400 and 24 + 80 =
    // 104 above 120.
    for (const Row &r : {Row{{QSizeF(1000, 800), 0.76, std::nullopt}, 600, QRectF(240, 128, 520, 320)},
                         Row{{QSizeF(400, 300), 0.76, std::nullopt}, 120, QRectF(56, 24, 288, 80)}}) {
        const CardMotion card(Entry::FromSeed{}, contextOf(r.canvas, r.textTop));
        EXPECT_EQ(card.layout().rect, r.card);
        // At rest the pane is the card with 28-point corners (less on a small card).
        const IntroFrame rest = card.frame(30, {});
        EXPECT_EQ(rest.glass[0].path.boundingRect(), r.card);
        EXPECT_EQ(rest.card->rect, r.card);
        EXPECT_EQ(rest.card->page, 2);
    }
    const CardMotion card(Entry::Empty{}, standard);
    const GlassSeed seed = standard.canvas.seed();
    const IntroFrame start = card.frame(0, {});
    EXPECT_EQ(start.glass[0].path.boundingRect(),
              QRectF(seed.center.x() - seed.diameter / 2, seed.center.y() - seed.diameter / 2, seed.diameter,
                     seed.diameter));
    // The content stays hidden through 0.45 and is fully shown at 0.95, where rounding may leave
    // it 1e-12 off; by 0.96 the opacity has to be exactly 1.
    EXPECT_EQ(start.card->contentOpacity, 0);
    EXPECT_EQ(card.frame(0.45, {}).card->contentOpacity, 0);
    EXPECT_GT(card.frame(0.5, {}).card->contentOpacity, 0);
    EXPECT_NEAR(card.frame(0.95, {}).card->contentOpacity, 1, 1e-12);
    EXPECT_NEAR(card.frame(0.95, {}).card->contentScale, 1, 1e-12);
    EXPECT_EQ(card.frame(0.96, {}).card->contentOpacity, 1);
    // The spring overshoots the card and comes back; the pane never inverts.
    double widest = 0;
    for (double t = 0; t < 1.2; t += 0.01)
        widest = std::max(widest, card.frame(t, {}).card->rect.width());
    EXPECT_GT(widest, 520);
    EXPECT_FALSE(CardMotion::continues(Handoff::Fallen{}));
    // WelcomePlayer adds no seed piece behind a motion that absorbs the seed.
    EXPECT_TRUE(card.absorbsSeed());
}

TEST(RestMotion, DrawsNothingAndArrivesEmpty)
{
    const RestMotion rest(Entry::Empty{}, standard);
    for (const double t : {0.0, 1.0, 100.0})
        EXPECT_TRUE(rest.frame(t, {}).isEmpty());
    EXPECT_EQ(rest.frame(0, {}).glassOpacity, 1);
    EXPECT_TRUE(RestMotion::arrivesEmpty);
    EXPECT_FALSE(RestMotion::continues(Handoff::Other{}));
}

TEST(LaunchMotion, ExitCarriesTheMarkIntoTheSeed)
{
    const LaunchMotion launch(standard);
    const IntroFrame still = launch.frame(7, {});
    // The last argument is the exit's progress from 0 to 1. At 0 the frame must be unchanged, or
    // the picture would jump as the exit begins.
    EXPECT_EQ(IntroFrameDigest::of(launch.exitFrame(still, 0, 0)), IntroFrameDigest::of(still));
    EXPECT_EQ(still.mark->center, QPointF(500, 400));

    const IntroFrame late = launch.exitFrame(still, 0, 0.8);
    ASSERT_EQ(late.glass.size(), 1);
    EXPECT_NEAR(late.glass[0].opacity, 0.790, 0.001);
    ASSERT_TRUE(late.mark);
    EXPECT_NEAR(late.mark->opacity, 0.790, 0.001);
    EXPECT_EQ(late.mark->detail, 0);

    // At the end the mark is gone and one opaque piece with the id seed remains, which is where a
    // motion entered from the seed takes over.
    const IntroFrame end = launch.exitFrame(still, 0, 1);
    ASSERT_EQ(end.glass.size(), 1);
    EXPECT_EQ(end.glass[0].id, QString("seed"));
    EXPECT_EQ(end.glass[0].opacity, 1);
    EXPECT_FALSE(end.mark);
    EXPECT_TRUE(std::holds_alternative<Handoff::Launch>(launch.handoff(0, {})));
    EXPECT_EQ(launch.exitDuration(), 1.6);
}

TEST(MarkMotion, TurnsAfterTheWordAndBloomsOtherwise)
{
    EXPECT_TRUE(MarkMotion(IntroHandoff(Handoff::Word{}), standard).turns());
    for (const IntroEntry &entry : {IntroEntry(Entry::FromSeed{}), IntroEntry(Entry::Empty{}),
                                    IntroEntry(IntroHandoff(Handoff::Launch{}))})
        EXPECT_FALSE(MarkMotion(entry, standard).turns());

    const MarkTurn turn(standard.canvas);
    // The centre is optional and appears at 0.95, so the mark has a place before it grows: growth
    // is still 0 at 1.1 and holds 1 from 2.0.
    EXPECT_FALSE(turn.glassFrame(0.94).markCenter);
    ASSERT_TRUE(turn.glassFrame(0.95).markCenter);
    EXPECT_EQ(turn.glassFrame(0.95).markGrowth, 0);
    for (const double t : {0.0, 1.1})
        EXPECT_EQ(MarkTurn::growth(t), 0);
    for (const double t : {2.0, 2.5, 10.0})
        EXPECT_EQ(MarkTurn::growth(t), 1) << t;
    EXPECT_GT(MarkTurn::growth(1.5), 0);
    // By the end the word is erased and the mark sits on the seed.
    const GlassFrame end = turn.glassFrame(2.0);
    EXPECT_EQ(end.from, 1);
    EXPECT_NEAR(end.markCenter->x(), standard.canvas.seed().center.x(), 1e-9);
    EXPECT_NEAR(end.markCenter->y(), standard.canvas.seed().center.y(), 1e-9);

    const MarkBloom bloom(standard.canvas);
    // Growth maps the diameter from pointDiameter at 0 to fullDiameter at 1, and the bloom starts
    // at the seed's size instead of at 0. With diameters 10, 35 and 110 for point, seed and full
    // it would start at (35 - 10) / (110 - 10) = 0.25.
    EXPECT_NEAR(bloom.glassFrame(0).markGrowth,
                (bloom.seedDiameter - bloom.pointDiameter) / (bloom.fullDiameter - bloom.pointDiameter),
                1e-12);
    EXPECT_EQ(bloom.glassFrame(0).apertureOpening, 0);
    for (const double t : {0.85, 1.0, 4.0}) {
        EXPECT_EQ(bloom.glassFrame(t).markGrowth, 1) << t;
        EXPECT_EQ(bloom.glassFrame(t).apertureOpening, 1) << t;
    }
    double largest = 0;
    for (double t = 0; t < 0.85; t += 0.01)
        largest = std::max(largest, bloom.glassFrame(t).markGrowth);
    // Before settling at 0.85 the mark swells 3 to 6 percent past its full growth.
    EXPECT_GT(largest, 1.03);
    EXPECT_LT(largest, 1.06);
}

// Each motion's frame at its start, text time, settle time and half way through its exit, as canonical
// text, against the checked-in record. TARSEL_REGENERATE_DIGESTS=1 rewrites the record on purpose.
TEST(WelcomeMotions, FramesMatchTheRecordedDigests)
{
    struct Named {
        const char *name;
        std::shared_ptr<const IntroMotion> motion;
    };
    // The order here is the order of the record, so moving or inserting a motion shifts its lines
    // and calls for a new record.
    const Named motions[] = {
        {"launch", std::make_shared<const LaunchMotion>(standard)},
        {"mark turn", std::make_shared<const MarkMotion>(IntroHandoff(Handoff::Word{}), standard)},
        {"mark bloom", std::make_shared<const MarkMotion>(Entry::FromSeed{}, standard)},
        {"card", std::make_shared<const CardMotion>(Entry::FromSeed{}, standard)},
        {"rest", std::make_shared<const RestMotion>(Entry::Empty{}, standard)},
    };
    QString text;
    for (const Named &n : motions) {
        const IntroMotion &m = *n.motion;
        // The time is written into the heading, so a changed textTime() or settleTime() shows up
        // even where the frame stays the same.
        for (const auto &[label, time] :
             {std::pair{"start", 0.0}, std::pair{"text", m.textTime()}, std::pair{"settle", m.settleTime()}})
            text += QStringLiteral("== %1 at %2 (%3)\n%4\n")
                        .arg(QLatin1String(n.name), IntroFrameDigest::number(time), QLatin1String(label),
                             IntroFrameDigest::of(m.frame(time, {})));
        const IntroFrame settled = m.frame(m.settleTime(), {});
        text +=
            QStringLiteral("== %1 exit at 0.5\n%2\n")
                .arg(QLatin1String(n.name), IntroFrameDigest::of(m.exitFrame(settled, m.settleTime(), 0.5)));
    }
    const QString path = QStringLiteral(TARSEL_TEST_DATA_DIR "/GlassIntroKit/motion-digests.txt");
    if (qEnvironmentVariable("TARSEL_REGENERATE_DIGESTS") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(path).path());
        // The file closes at the end of this block, which flushes it before it is opened again
        // below.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }
    QFile recorded(path);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly)) << "no record at " << path.toStdString();
    const QStringList expected = QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'));
    const QStringList actual = text.split(QLatin1Char('\n'));
    // Unequal lengths stop the test here, since the loop below would index past a shorter record.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString()) << "line " << i + 1;
}
