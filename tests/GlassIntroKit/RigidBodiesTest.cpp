#include "GlassIntroKit/Physics/RigidBodies.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GlassIntroKit;

namespace {

using Body = RigidBodies::Body;

Body box(Vec2 position, Vec2 size, double radius = 0)
{
    Body body;
    body.position = position;
    body.vertices = Body::outline(size, radius);
    body.inverseMass = 1.0 / (size.x * size.y);
    body.inverseInertia = 12.0 / (size.x * size.y * (size.x * size.x + size.y * size.y));
    body.friction = 0.6;
    body.restitution = 0.2;
    return body;
}

Body platform(double top)
{
    Body body;
    body.position = {0, top + 20};
    body.vertices = Body::outline({2000, 40}, 0);
    body.friction = 0.8;
    return body;
}

RigidBodies world(std::vector<Body> bodies)
{
    RigidBodies w;
    w.bodies = std::move(bodies);
    w.gravity = {0, 3000};
    w.angularDamping = 2.5;
    w.linearDamping = 0.15;
    return w;
}

} // namespace

TEST(RigidBodies, OutlinesAreRectanglesOrRoundedWithFivePointArcs)
{
    struct Row {
        Vec2 size;
        double radius;
        size_t vertices;
    };
    for (const Row &r : {Row{{10, 6}, 0.5, 4}, Row{{10, 6}, 0.6, 20}, Row{{10, 6}, -3, 4},
                         Row{{10, 1}, 0.6, 4}, Row{{1.2, 4}, 0.6, 20}, Row{{10, 6}, 100, 20}})
        EXPECT_EQ(Body::outline(r.size, r.radius).size(), r.vertices) << r.size.x << " " << r.radius;
    const std::vector<Vec2> plain = Body::outline({10, 6}, 0);
    EXPECT_EQ(plain, (std::vector<Vec2>{{-5, -3}, {5, -3}, {5, 3}, {-5, 3}}));
    // The first arc runs from straight up to straight right of its corner centre.
    const std::vector<Vec2> round = Body::outline({10, 6}, 2);
    EXPECT_NEAR(round[0].x, 3, 1e-12);
    EXPECT_NEAR(round[0].y, -3, 1e-12);
    EXPECT_NEAR(round[4].x, 5, 1e-12);
    EXPECT_NEAR(round[4].y, -1, 1e-12);
}

TEST(RigidBodies, ClippingKeepsTheInnerSideAndTheCrossing)
{
    using Points = std::vector<Vec2>;
    EXPECT_EQ(RigidBodies::clip({0, 0}, {4, 0}, {1, 0}, 2), (Points{{0, 0}, {2, 0}}));
    EXPECT_EQ(RigidBodies::clip({4, 0}, {0, 0}, {1, 0}, 2), (Points{{0, 0}, {2, 0}}));
    EXPECT_EQ(RigidBodies::clip({3, 0}, {4, 0}, {1, 0}, 2), Points{});
    EXPECT_EQ(RigidBodies::clip({0, 0}, {1, 0}, {1, 0}, 2), (Points{{0, 0}, {1, 0}}));
}

TEST(RigidBodies, TheReferenceFaceIsFlippedOnlyWhenClearlyBetterAndTheNormalPointsFromAToB)
{
    struct Row {
        double a, b;
        bool flips;
    };
    for (const Row &r :
         {Row{-1.00, -0.96, false}, Row{-1.00, -0.94, true}, Row{-0.5, -0.5, false}, Row{-0.2, -1.0, false}})
        EXPECT_EQ(RigidBodies::flipsReference(r.a, r.b), r.flips) << r.a << " " << r.b;

    // A diamond's corner pushed 1 into a box's face, once below the box (the box's face is the reference)
    // and once above it (the diamond comes first, the box's face is still the reference: flipped). The
    // normal points from the first body to the second either way.
    Body square = box({0, 0}, {10, 10});
    Body diamond = box({0, 0}, {10, 10});
    diamond.angle = M_PI / 4;
    const double reach = 5 * std::sqrt(2.0);
    diamond.position = {0, 5 + reach - 1};
    for (const auto &c : RigidBodies::collide(square, diamond)) {
        EXPECT_NEAR(c.normal.x, 0, 1e-12);
        EXPECT_NEAR(c.normal.y, 1, 1e-12);
        EXPECT_NEAR(c.separation, -1, 1e-9);
    }
    EXPECT_FALSE(RigidBodies::collide(square, diamond).empty());
    diamond.position = {0, -5 - reach + 1};
    const auto above = RigidBodies::collide(diamond, square);
    ASSERT_FALSE(above.empty());
    for (const auto &c : above) {
        EXPECT_NEAR(c.normal.x, 0, 1e-12);
        EXPECT_NEAR(c.normal.y, 1, 1e-12);
    }
}

TEST(RigidBodies, TouchingCountsAndStaticPairsAreNeverTested)
{
    // Exactly touching: separation 0 on both sides, contacts of separation 0.
    const auto touching = RigidBodies::collide(box({0, 0}, {10, 10}), box({0, 10}, {10, 10}));
    ASSERT_EQ(touching.size(), 2u);
    for (const auto &c : touching)
        EXPECT_EQ(c.separation, 0);
    EXPECT_TRUE(RigidBodies::collide(box({0, 0}, {10, 10}), box({0, 10.01}, {10, 10})).empty());

    // Two overlapping static bodies stay put and make no impact; a lone body only falls.
    RigidBodies w = world({platform(0), platform(5), box({0, -500}, {20, 10})});
    w.step(1.0 / 240, 12);
    EXPECT_EQ(w.bodies[0].position, (Vec2{0, 20}));
    EXPECT_EQ(w.bodies[1].position, (Vec2{0, 25}));
    EXPECT_TRUE(w.impacts.empty());
    EXPECT_GT(w.bodies[2].velocity.y, 0);
}

TEST(RigidBodies, FreeFallFollowsGravityAndDampingExactly)
{
    RigidBodies w = world({box({0, 0}, {20, 10})});
    w.bodies[0].angularVelocity = 1;
    w.step(1.0 / 240, 12);
    EXPECT_EQ(w.bodies[0].velocity.y, 12.492192379762647);
    EXPECT_EQ(w.bodies[0].position.y, 0.05205080158234436);
    EXPECT_EQ(w.time, 1.0 / 240);
    for (int i = 1; i < 240; ++i)
        w.step(1.0 / 240, 12);
    EXPECT_NEAR(w.bodies[0].velocity.y, 2785.03387, 1e-5);
    EXPECT_NEAR(w.bodies[0].position.y, 1433.10750, 1e-5);
    EXPECT_NEAR(w.bodies[0].angularVelocity, 0.0831533, 1e-7);
    EXPECT_EQ(w.bodies[0].velocity.x, 0);
}

TEST(RigidBodies, ZeroPassesLetBodiesFallThrough)
{
    RigidBodies w = world({platform(0), box({0, -6}, {20, 10})});
    for (int i = 0; i < 60; ++i)
        w.step(1.0 / 240, 0);
    EXPECT_GT(w.bodies[1].position.y, 40);
}

TEST(RigidBodies, ImpulsesPushAndFrictionStaysInsideItsCone)
{
    // A box landing tilted and sliding on the platform.
    RigidBodies w = world({platform(0), box({0, -6}, {20, 10})});
    w.bodies[1].angle = 0.2;
    w.bodies[1].velocity = {300, 900};
    int checked = 0;
    for (int i = 0; i < 120; ++i) {
        const double dt = 1.0 / 240;
        for (Body &body : w.bodies)
            if (body.isDynamic())
                body.velocity = (body.velocity + w.gravity * dt) / (1 + dt * w.linearDamping);
        RigidBodies::Manifold m{0, 1, RigidBodies::collide(w.bodies[0], w.bodies[1])};
        // Velocities above were integrated by hand: take them back out before the real step.
        for (Body &body : w.bodies)
            if (body.isDynamic())
                body.velocity = body.velocity * (1 + dt * w.linearDamping) - w.gravity * dt;
        if (!m.contacts.empty()) {
            RigidBodies copy = w;
            for (Body &body : copy.bodies)
                if (body.isDynamic())
                    body.velocity = (body.velocity + copy.gravity * dt) / (1 + dt * copy.linearDamping);
            copy.prepare(m, dt);
            const double mu = std::sqrt(0.8 * 0.6);
            for (int pass = 0; pass < 12; ++pass) {
                copy.solve(m);
                for (const auto &c : m.contacts) {
                    EXPECT_GE(c.normalImpulse, 0);
                    EXPECT_LE(std::abs(c.tangentImpulse), mu * c.normalImpulse + 1e-12);
                    ++checked;
                }
            }
        }
        w.step(dt, 12);
    }
    EXPECT_GT(checked, 100);
}

TEST(RigidBodies, ImpactsNeedSpeedAndAPause)
{
    // Approach speed v: a box a little overlapping the platform moving down at v.
    const auto hit = [](RigidBodies &w, double speed) {
        w.bodies[1].position = {0, -4.9};
        w.bodies[1].velocity = {0, speed - 3000.0 / 240};
        w.bodies[1].angularVelocity = 0;
        w.bodies[1].angle = 0;
        w.step(1.0 / 240, 12);
    };
    struct Row {
        double speed;
        size_t impacts;
        double strength;
    };
    for (const Row &r : {Row{160, 0, 0}, Row{161, 1, 161.0 / 1400}, Row{1400, 1, 1}, Row{5000, 1, 1}}) {
        RigidBodies w = world({platform(0), box({0, 0}, {20, 10})});
        w.linearDamping = 0;
        hit(w, r.speed);
        ASSERT_EQ(w.impacts.size(), r.impacts) << r.speed;
        if (r.impacts) {
            EXPECT_NEAR(w.impacts[0].strength, r.strength, 1e-9) << r.speed;
            EXPECT_EQ(w.impacts[0].time, 0);
            EXPECT_NEAR(w.impacts[0].normal.y, -1, 1e-12); // from the platform (index 0) up into the box
        }
    }
    // The same pair again: 0.18 s after its last impact nothing, 0.19 s after it a new one.
    for (const double pause : {0.18, 0.19}) {
        RigidBodies w = world({platform(0), box({0, 0}, {20, 10})});
        w.linearDamping = 0;
        hit(w, 1000);
        w.time = pause;
        hit(w, 1000);
        EXPECT_EQ(w.impacts.size(), pause > 0.185 ? 2u : 1u) << pause;
    }
}

TEST(RigidBodies, ABoxComesToRestOnThePlatformWithinTheSlop)
{
    // A rounded box and one whose corners are half its height round (two arcs meeting in one point).
    for (const double radius : {4.0, 5.0}) {
        RigidBodies w = world({platform(0), box({0, -200}, {30, 10}, radius)});
        w.bodies[1].angle = 0.3;
        for (int i = 0; i < 3 * 240; ++i)
            w.step(1.0 / 240, 12);
        const Body &rested = w.bodies[1];
        ASSERT_TRUE(std::isfinite(rested.position.x) && std::isfinite(rested.position.y) &&
                    std::isfinite(rested.angle))
            << radius;
        EXPECT_LT(std::abs(rested.velocity.y), 1) << radius;
        EXPECT_LT(std::abs(rested.angularVelocity), 0.05) << radius;
        double lowest = -1e9;
        for (const Vec2 &v : rested.worldVertices())
            lowest = std::max(lowest, v.y);
        // The platform's top is at 0: the box sinks in by no more than the tolerated overlap.
        EXPECT_GE(lowest, 0) << radius;
        EXPECT_LE(lowest, RigidBodies::slop + 0.05) << radius;
    }
    // The meeting point is one vertex for the polygon: no edge without a normal.
    const RigidBodies::Polygon half(Body::outline({30, 10}, 5));
    EXPECT_EQ(half.normals.size(), half.vertices.size());
    EXPECT_LT(half.vertices.size(), 20u);
    for (const Vec2 &n : half.normals)
        EXPECT_NEAR(n.length(), 1, 1e-12);
}
