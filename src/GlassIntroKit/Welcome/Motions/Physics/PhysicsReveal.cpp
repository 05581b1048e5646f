/*
 * Simulates the fall of a set of tiles ahead of time and answers for a moment in it by
 * interpolating stored poses. Construction looks for a finished drop in a small process-wide store
 * and otherwise runs computeDrop, which tries several releases and keeps the best. Playback then
 * layers the wires' retreat, the platform's growth, the tiles' way to their release poses, the
 * fall and the sparks on one clock. It depends on nothing but the time, so it can be scrubbed or
 * repeated.
 */
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsReveal.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>

namespace GlassIntroKit {

namespace {

// Two of these steps make one sample, so dt must stay half of 1 / sampleRate or the playback would
// run at the wrong speed.
constexpr double dt = 1.0 / 240;
constexpr int passes = 12;

// A starting push, scaled by the release. Negative y is upwards, and the tiles take the nudges in
// turn by index modulo three.
struct Nudge {
    Vec2 velocity;
    double spin;
};
// Each tile is tossed a little upwards when it is let go.
constexpr Nudge nudges[] = {{{-6, -40}, 0}, {{20, -70}, -0.15}, {{-4, -30}, 0.05}};

// Tried in this order, with ever weaker tosses, then a plain drop and last the spaced layout. On a
// tie the earlier one wins.
constexpr PhysicsReveal::Release releases[] = {
    {false, 1.0}, {false, 0.5}, {false, 0.2}, {false, 0.0}, {true, 0}};

} // namespace

// The 64-bit finaliser of MurmurHash3: it spreads small, similar inputs over the whole range. Zero
// maps to zero.
std::uint64_t PhysicsReveal::fmix64(std::uint64_t z)
{
    z ^= z >> 33;
    z *= 0xff51afd7ed558ccdULL;
    z ^= z >> 33;
    z *= 0xc4ceb9fe1a85ec53ULL;
    z ^= z >> 33;
    return z;
}

namespace {

// Needs at least two samples, because stillness is judged from the last two.
int settledOn(const std::vector<std::vector<PhysicsReveal::Pose>> &samples, QPointF platformCenter,
              double platformWidth)
{
    const std::vector<PhysicsReveal::Pose> &last = samples.back();
    const std::vector<PhysicsReveal::Pose> &prior = samples[samples.size() - 2];
    int settled = 0;
    for (size_t k = 0; k < last.size(); ++k) {
        const Vec2 moved = last[k].position - prior[k].position;
        // A tile counts when its centre is over the platform and above its top, it is within 0.06
        // rad of a whole number of turns, and it moved less than half a unit in the last 1/120 s.
        // An angle of 6.30 passes, being 0.017 past a full turn; a tile on its side or upside down
        // does not.
        settled += std::abs(last[k].position.x - platformCenter.x()) < platformWidth / 2 &&
                   last[k].position.y < platformCenter.y() &&
                   std::abs(std::remainder(last[k].angle, 2 * std::numbers::pi)) < 0.06 &&
                   moved.dot(moved) < 0.25;
    }
    return settled;
}

// What the fall depends on. Wires and beads are left out because they do not affect it.
struct DropKey {
    double width;
    QList<GraphNodeFrame> nodes;
    double platformY;
    bool operator==(const DropKey &) const = default;
};

// The few most recent drops: enough for a chain rebuilt on every relayout, small enough to hold.
std::shared_ptr<const PhysicsReveal::Drop> sharedDrop(double width, const QList<GraphNodeFrame> &nodes,
                                                      double platformY)
{
    static std::mutex mutex;
    static std::vector<std::pair<DropKey, std::shared_ptr<const PhysicsReveal::Drop>>> recent;
    constexpr size_t kept = 4;
    DropKey key{width, nodes, platformY};
    {
        const std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if (it->first == key) {
                // Moves the hit to the front and keeps the others in order, so the back is the
                // least recently used: A B C D becomes C A B D after a hit on C.
                std::rotate(recent.begin(), it, it + 1);
                return recent.front().second;
            }
    }
    // Runs outside the lock so that a long simulation does not hold up other threads. Two threads
    // that miss the same key may both simulate it and each get an equal drop.
    auto drop =
        std::make_shared<const PhysicsReveal::Drop>(PhysicsReveal::computeDrop(width, nodes, platformY));
    const std::lock_guard lock(mutex);
    recent.insert(recent.begin(), {std::move(key), drop});
    // Evicting releases only the store's share; reveals that still hold the drop keep it alive.
    if (recent.size() > kept)
        recent.pop_back();
    return drop;
}

} // namespace

// Sizes the platform, then runs the releases until one settles all the tiles, keeping the best so
// far. Without tiles the first trial already meets that goal, 0 of 0.
PhysicsReveal::Drop PhysicsReveal::computeDrop(double width, const QList<GraphNodeFrame> &nodes,
                                               double platformY)
{
    Drop drop;
    double minX = 0, maxX = 0, row = 40;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const QRectF &r = nodes[i].rect;
        minX = i == 0 ? r.left() : std::min(minX, r.left());
        maxX = i == 0 ? r.right() : std::max(maxX, r.right());
        // Room for the tiles side by side with a quarter of their width to spare, which the spaced
        // release needs.
        row += 1.25 * r.width();
    }
    const bool any = !nodes.isEmpty();
    const double span = any ? maxX - minX + 80 : 80;
    drop.platformCenter = QPointF(any ? (minX + maxX) / 2 : width / 2, platformY);
    // The widest need wins, but 24 stays free on each side of the canvas. Three tiles 92 wide with
    // gaps of 40 on a canvas 800 wide give row 385, span 436 and a clamped half of 400, so the
    // platform is 436 wide.
    drop.platformWidth = std::min(std::max({row, span, std::clamp(width / 2, 300.0, 620.0)}), width - 48);

    const Vec2 centre{drop.platformCenter.x(), drop.platformCenter.y()};
    int best = -1;
    for (const Release &release : releases) {
        auto trial = simulate(nodes, release, centre, drop.platformWidth);
        const int settled = settledOn(trial.first, drop.platformCenter, drop.platformWidth);
        if (best < 0 || settled > best) {
            best = settled;
            drop.samples = std::move(trial.first);
            drop.impacts = std::move(trial.second);
            // Taken before trials is incremented, so it is the zero-based index of the release.
            drop.chosen = drop.trials;
        }
        ++drop.trials;
        if (settled == int(nodes.size()))
            break;
    }
    return drop;
}

PhysicsReveal::PhysicsReveal(const QSizeF &canvasSize, const GraphFrame &logic, double platformY)
    : m_wires(logic.wires)
    , m_beads(logic.beads)
    , m_drop(sharedDrop(canvasSize.width(), logic.nodes, platformY))
{
    // m_nodes, m_hanging and the poses of a sample share one index, the tile's position in
    // logic.nodes.
    for (const GraphNodeFrame &n : logic.nodes) {
        m_nodes.append(Node{n.symbol, n.rect.size(), n.cornerRadius, n.symbolSize});
        m_hanging.push_back({n.rect.center().x(), n.rect.center().y()});
    }
}

// Runs one trial from release to the last sample. The platform is body 0 and tile i is body i + 1,
// an order the sampling relies on.
std::pair<std::vector<std::vector<PhysicsReveal::Pose>>, std::vector<RigidBodies::Impact>>
PhysicsReveal::simulate(const QList<GraphNodeFrame> &nodes, Release release, Vec2 platformCenter,
                        double platformWidth)
{
    RigidBodies world;
    world.gravity = {0, 3000};
    world.angularDamping = 2.5;
    world.linearDamping = 0.15;
    RigidBodies::Body platform;
    // A body's position is its middle; with a height of 400, the offset of 200 puts the top edge
    // at platformCenter.y.
    platform.position = {platformCenter.x, platformCenter.y + 200};
    platform.vertices = RigidBodies::Body::outline({platformWidth, 400}, 0);
    platform.friction = 0.6;
    platform.restitution = 0.15;
    world.bodies.push_back(platform);

    const int n = int(nodes.size());
    // The slots of a spaced release: the nodes in their left-to-right order, evenly across the platform.
    std::vector<int> order(static_cast<size_t>(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&nodes](int a, int b) {
        const QPointF ca = nodes[a].rect.center(), cb = nodes[b].rect.center();
        return ca.x() < cb.x() || (ca.x() == cb.x() && ca.y() < cb.y());
    });
    std::vector<double> slotX(static_cast<size_t>(n), 0.0);
    // Splits the platform, less 20 at each end, into n equal slots and takes their middles. A
    // width of 436 with three tiles gives slots of 132, centred at -132, 0 and 132 from the
    // middle. Going through order stores each slot under its tile's own index.
    for (int i = 0; i < n; ++i)
        slotX[size_t(order[size_t(i)])] =
            platformCenter.x - (platformWidth - 40) / 2 + (platformWidth - 40) * (i + 0.5) / n;

    for (int i = 0; i < n; ++i) {
        const QRectF &r = nodes[i].rect;
        const double w = r.width(), h = r.height();
        RigidBodies::Body body;
        body.position = {release.spaced ? slotX[size_t(i)] : r.center().x(), r.center().y()};
        body.vertices = RigidBodies::Body::outline({w, h}, nodes[i].cornerRadius);
        // The mass equals the tile's area and the inertia is that of a plain rectangle, ignoring
        // the rounded corners. Widths and heights must be above zero, as both lines divide by
        // them.
        body.inverseMass = 1 / (w * h);
        body.inverseInertia = 12 / (w * h * (w * w + h * h));
        body.friction = 0.55;
        body.restitution = 0.18;
        if (!release.spaced) {
            const Nudge &nudge = nudges[i % 3];
            body.velocity = nudge.velocity * release.scale;
            body.angularVelocity = nudge.spin * release.scale;
        }
        world.bodies.push_back(body);
    }

    std::vector<std::vector<Pose>> samples;
    samples.reserve(sampleCount);
    const auto sample = [&world, &samples] {
        std::vector<Pose> poses;
        for (size_t b = 1; b < world.bodies.size(); ++b)
            poses.push_back(Pose{world.bodies[b].position, world.bodies[b].angle});
        samples.push_back(std::move(poses));
    };
    // Taken before the first step, so sample 0 holds the release poses that the tiles travel to.
    sample();
    for (int k = 1; k < sampleCount; ++k) {
        world.step(dt, passes);
        world.step(dt, passes);
        sample();
    }
    return {std::move(samples), world.impacts};
}

int PhysicsReveal::settledCount(const std::vector<std::vector<Pose>> &samples) const
{
    return settledOn(samples, m_drop->platformCenter, m_drop->platformWidth);
}

// Interpolates between the two nearest samples: 0.0125 s is 1.5 samples, midway between samples 1
// and 2. From the last sample on, both ends are the same pose, so it is simply held.
std::vector<PhysicsReveal::Pose> PhysicsReveal::pose(double tau) const
{
    const double s = sampleRate * std::max(tau, 0.0);
    const int i = std::min(sampleCount - 1, int(std::floor(s)));
    const int j = std::min(i + 1, sampleCount - 1);
    const double f = s - i;
    const std::vector<Pose> &a = m_drop->samples[size_t(i)];
    const std::vector<Pose> &b = m_drop->samples[size_t(j)];
    std::vector<Pose> poses;
    for (size_t k = 0; k < a.size(); ++k)
        poses.push_back(Pose{a[k].position + (b[k].position - a[k].position) * f,
                             a[k].angle + f * (b[k].angle - a[k].angle)});
    return poses;
}

// Keeps no state: each spark's numbers are hashed from the impact's index, its own index and k, so
// it follows the same course from frame to frame. The order of the impacts must therefore not
// change.
QList<PhysicsParticle> PhysicsReveal::particles(const std::vector<RigidBodies::Impact> &impacts, double a)
{
    QList<PhysicsParticle> sparks;
    for (size_t m = 0; m < impacts.size(); ++m) {
        const RigidBodies::Impact &impact = impacts[m];
        const double age = a - impact.time;
        // No spark lives longer than 0.85 s, so older impacts can be skipped whole.
        if (!(age >= 0 && age < 1))
            continue;
        // Harder hits throw more sparks: a strength of 0.5 gives 7 + 6 = 13.
        const int count = int(std::floor(14 * impact.strength)) + 6;
        for (int j = 0; j < count; ++j) {
            double r[4];
            for (int k = 0; k < 4; ++k) {
                const std::uint64_t z = (std::uint64_t(m) * 73856093ULL) ^ (std::uint64_t(j) * 19349663ULL) ^
                                        (std::uint64_t(k) * 83492791ULL);
                // The shift leaves 53 bits, as many as a double holds exactly, which gives a
                // number from 0 up to but not including 1.
                r[k] = double(fmix64(z) >> 11) * 0x1.0p-53;
            }
            const double life = 0.45 + 0.4 * r[1];
            if (age >= life)
                continue;
            // Straight up, give or take 1.35 rad.
            const double theta = -std::numbers::pi / 2 + 2.7 * (r[0] - 0.5);
            const double v = (0.45 + 0.55 * impact.strength) * (110 + 420 * r[2]);
            const double fade = 1 - age / life;
            sparks.append(
                PhysicsParticle{QPointF(impact.point.x + age * v * std::cos(theta),
                                        impact.point.y + age * v * std::sin(theta) + 450 * age * age),
                                1.5 + 2.5 * r[3], 0.85 * fade * fade});
        }
    }
    return sparks;
}

PhysicsFrame PhysicsReveal::frame(double t) const
{
    t = std::max(t, 0.0);
    PhysicsFrame frame;
    // Wires and beads retreat during the first half second; before that starts the wires are
    // passed on untrimmed.
    const double w = smootherstep(clamp01(2 * t));
    if (w <= 0)
        frame.wires = m_wires;
    else if (w < 1)
        for (const QPainterPath &wire : m_wires)
            frame.wires.append(PathShapes::trimmed(wire, 1 - w));
    if (w < 1) {
        frame.beads = m_beads;
        frame.beadDiameter = 16 * (1 - w);
    }
    // Stays at the release pose until the travel is over, then runs through the fall and holds its
    // end.
    const std::vector<Pose> poses = pose(std::min(std::max(t - travel, 0.0), 3.4));
    const double g = smootherstep(clamp01(t / travel));
    // The platform grows from 0.25 to 0.9 s, quickly at first: at 0.575 s it already has 87.5 % of
    // its width.
    const double x = (t - 0.25) / 0.65;
    const double grow = 1 - clamp01(x);
    frame.platformCenter = m_drop->platformCenter;
    frame.platformWidth = m_drop->platformWidth * (1 - grow * grow * grow);
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Pose &p = poses[size_t(i)];
        const Vec2 &hanging = m_hanging[size_t(i)];
        const bool travelling = t < travel;
        // Only a spaced release makes this a real movement; in the others the release pose is
        // where the tile already hangs.
        const Vec2 centre = travelling ? hanging + (p.position - hanging) * g : p.position;
        const double angle = travelling ? g * p.angle : p.angle;
        const Node &node = m_nodes[i];
        frame.nodes.append(PhysicsNodeFrame{i, node.symbol, QPointF(centre.x, centre.y), angle, node.size,
                                            node.cornerRadius, node.symbolSize});
    }
    // Impact times count from the start of the physics, hence the shift by the travel time.
    frame.particles = particles(m_drop->impacts, t - travel);
    return frame;
}

} // namespace GlassIntroKit
