/*
 * Keeps the welcome's pages as segments on one clock and answers a time query by picking a segment
 * and giving its motion the time since that segment began. A turn asks the outgoing motion for a
 * handoff, has the next motion built from that or from a fresh entry, appends it and trims what is
 * over. The new segment may start in the future, so the outgoing one stays active, with its exit
 * playing if it has one, until that start is reached.
 */
#include "GlassIntroKit/Welcome/Model/WelcomePlayer.h"

#include "GlassIntroKit/Welcome/Motions/Launch/LaunchMotion.h"

#include <QtGlobal>

#include <algorithm>

namespace GlassIntroKit {

namespace {

bool beganFromSeed(const WelcomePlayer::Segment &segment)
{
    return std::holds_alternative<Entry::FromSeed>(segment.entry);
}

} // namespace

WelcomePlayer::WelcomePlayer(QList<Segment> segments)
    : m_segments(std::move(segments))
{
    Q_ASSERT(!m_segments.isEmpty());
}

WelcomePlayer WelcomePlayer::launching(const IntroContext &context)
{
    return WelcomePlayer({Segment{std::make_shared<const LaunchMotion>(context), 0, Entry::FromSeed{}, {}}});
}

const WelcomePlayer::Segment &WelcomePlayer::active(double time) const
{
    // Searching from the back finds the latest start that has passed. After a turn at 5.0 with a
    // 0.6 s dissolve the next segment starts at 5.6, so 5.3 still gives the outgoing one.
    for (qsizetype i = m_segments.size() - 1; i >= 0; --i) {
        if (m_segments[i].start <= time)
            return m_segments[i];
    }
    return m_segments.first();
}

WelcomePlayer::Turn WelcomePlayer::turn(double t, const IntroInteraction &interaction,
                                        const Continues &continues, bool arrivesEmpty, const Build &build)
{
    Segment &last = m_segments.last();
    const IntroMotion &previous = *last.motion;
    const double now = std::max(t, last.start);
    double settleAt = last.start + previous.settleTime();
    if (beganFromSeed(last) && !previous.absorbsSeed())
        settleAt = std::max(settleAt, last.start + seedDecay);
    // Asked for at the settle time or later, so that the next page picks up a settled pose even
    // when the turn comes early.
    const IntroHandoff handoff =
        previous.handoff(std::max(now - last.start, previous.settleTime()), interaction);
    const bool carry = continues(handoff) && (interaction.reducesMotion || settleAt - now <= carryWindow);
    const IntroEntry entry = carry          ? IntroEntry(handoff)
                             : arrivesEmpty ? IntroEntry(Entry::Empty{})
                                            : IntroEntry(Entry::FromSeed{});
    IntroMotionPointer motion = build(entry);
    // Both times must be read before the motion is moved into a segment.
    const double settle = motion->settleTime();
    const double text = motion->textTime();

    if (interaction.reducesMotion) {
        // Starting the page its whole settle time ago shows it settled at once, and replacing the
        // list leaves no exit to play.
        m_segments = {Segment{std::move(motion), t - settle, entry, {}}};
        return Turn{t, t};
    }
    if (carry) {
        // A carried page waits for the old one: a turn at 4.0 with settleAt 5.0 is inside the 1.5
        // s window, so it starts at 5.0.
        m_segments.append(Segment{std::move(motion), std::max(now, settleAt), entry, {}});
    } else {
        const double duration = arrivesEmpty ? dissolve : previous.exitDuration();
        // Set the exit before appending, since append may move the list's storage and leave this
        // reference dangling.
        last.exit = Exit{now, duration, arrivesEmpty};
        m_segments.append(Segment{std::move(motion), now + duration, entry, {}});
    }
    trim(t);
    const double start = m_segments.last().start;
    return Turn{start + text, start + settle};
}

IntroFrame WelcomePlayer::frame(double t, const IntroInteraction &interaction) const
{
    const Segment &s = active(t);
    const double local = std::max(t - s.start, 0.0);
    IntroFrame f = s.motion->frame(local, interaction);
    if (beganFromSeed(s) && !s.motion->absorbsSeed() && !interaction.reducesMotion)
        f = f.withDecayingSeed(s.motion->context().canvas.seed(), local);
    if (s.exit && t >= s.exit->from) {
        const double progress = s.exit->duration > 0 ? (t - s.exit->from) / s.exit->duration : 1.0;
        f = s.exit->dissolves ? f.dissolved(progress) : s.motion->exitFrame(f, local, progress);
    }
    return f;
}

bool WelcomePlayer::isMoving(double t, const IntroInteraction &interaction) const
{
    if (interaction.reducesMotion)
        return false;
    const Segment &last = m_segments.last();
    // Looks at the last segment rather than the active one, so a page that has yet to start
    // already counts as moving.
    return t < last.start + last.motion->settleTime() || last.motion->isLive();
}

IntroCanvas WelcomePlayer::canvas(double t) const
{
    return active(t).motion->context().canvas;
}

void WelcomePlayer::trim(double t)
{
    // Drops what lies before the segment active at t; that one and later ones stay, so the list
    // never becomes empty.
    for (qsizetype i = m_segments.size() - 1; i >= 0; --i) {
        if (m_segments[i].start <= t) {
            if (i > 0)
                m_segments.remove(0, i);
            return;
        }
    }
}

} // namespace GlassIntroKit
