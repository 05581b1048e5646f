#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"

#include <functional>
#include <optional>

namespace GlassIntroKit {

// The welcome's timeline: page motions placed at start times on the welcome clock. For any clock time it
// gives the frame, the canvas and whether anything still moves; a page turn appends the next page and
// decides whether it carries on from the last one or the last one first collapses or dissolves.
class WelcomePlayer {
public:
    static constexpr double seedDecay = 0.55;
    static constexpr double carryWindow = 1.5;
    static constexpr double dissolve = 0.6;

    struct Exit {
        double from;
        double duration;
        bool dissolves;
    };
    struct Segment {
        IntroMotionPointer motion;
        double start;
        IntroEntry entry;
        std::optional<Exit> exit;
    };
    struct Turn {
        double textTime;
        double settleTime;
        bool operator==(const Turn &) const = default;
    };
    using Build = std::function<IntroMotionPointer(const IntroEntry &)>;
    using Continues = std::function<bool(const IntroHandoff &)>;

    // The segments, in time order; never empty.
    explicit WelcomePlayer(QList<Segment> segments);
    // The welcome's start: the launch segment, which continues the opening's mark into the welcome.
    static WelcomePlayer launching(const IntroContext &context);

    Turn turn(double time, const IntroInteraction &interaction, const Continues &continues, bool arrivesEmpty,
              const Build &build);
    IntroFrame frame(double time, const IntroInteraction &interaction) const;
    bool isMoving(double time, const IntroInteraction &interaction) const;
    IntroCanvas canvas(double time) const;

    const QList<Segment> &segments() const { return m_segments; }
    // The segment shown at a clock time: the last one started, or the first before any has.
    const Segment &active(double time) const;

private:
    void trim(double time);

    QList<Segment> m_segments;
};

} // namespace GlassIntroKit
