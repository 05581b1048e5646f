#pragma once

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace GlassIntroKit {

// A 2-vector of doubles; the cross product of two vectors is the scalar z component.
struct Vec2 {
    double x = 0;
    double y = 0;

    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator*(double k) const { return {x * k, y * k}; }
    Vec2 operator/(double k) const { return {x / k, y / k}; }
    Vec2 &operator+=(Vec2 o) { return *this = *this + o; }
    Vec2 &operator-=(Vec2 o) { return *this = *this - o; }
    bool operator==(const Vec2 &) const = default;
    double dot(Vec2 o) const { return x * o.x + y * o.y; }
    double cross(Vec2 o) const { return x * o.y - y * o.x; }
    double length() const { return std::sqrt(x * x + y * y); }
};

// A small world of convex polygons falling under gravity, colliding with friction and restitution and
// coming to rest: a sequential-impulse solver without warm starting, broad phase or sleeping. Plain values
// without clocks, threads or randomness: the same world stepped the same way gives the same poses and
// impacts.
struct RigidBodies {
    struct Body {
        Vec2 position;
        double angle = 0;
        Vec2 velocity;
        double angularVelocity = 0;
        std::vector<Vec2> vertices; // convex, in order along the outline, around the body's centre
        double inverseMass = 0;     // 0 or less: static
        double inverseInertia = 0;
        double friction = 0;
        double restitution = 0;

        bool isDynamic() const { return inverseMass > 0; }
        std::vector<Vec2> worldVertices() const;
        // A rectangle centred on the origin, its corners rounded by quarter circles of five points each
        // when the radius (at most half the shorter side) is more than half a unit.
        static std::vector<Vec2> outline(Vec2 size, double radius);
    };

    struct Impact {
        double time;
        Vec2 point;
        Vec2 normal; // from the lower-indexed body of the pair towards the other
        double strength;
    };

    struct Contact {
        Vec2 position;
        Vec2 normal; // from body a towards body b
        double separation = 0;
        double normalImpulse = 0;
        double tangentImpulse = 0;
        double normalMass = 0;
        double tangentMass = 0;
        double bias = 0;
    };

    struct Manifold {
        int a;
        int b;
        std::vector<Contact> contacts;
    };

    // An outline in world coordinates with one outward unit normal per edge (edge i runs from vertex i to
    // the next). Edges of zero length have no normal and are left out.
    struct Polygon {
        std::vector<Vec2> vertices;
        std::vector<Vec2> normals;
        explicit Polygon(const std::vector<Vec2> &worldVertices);
    };

    std::vector<Body> bodies;
    Vec2 gravity;
    double angularDamping = 0;
    double linearDamping = 0;
    double time = 0;
    std::vector<Impact> impacts;
    std::map<int, double> lastImpact; // by pair key 64 × a + b

    static constexpr double slop = 0.4;
    static constexpr double restitutionThreshold = 80;
    static constexpr double impactThreshold = 160;
    static constexpr double impactFull = 1400;
    static constexpr double impactCooldown = 0.18;

    // One time step (dt > 0) with the given number of solver passes.
    void step(double dt, int iterations);

    // The reference face belongs to the second polygon only when its separation is clearly larger: a
    // margin keeps the choice from flickering between nearly equal faces.
    static bool flipsReference(double separationA, double separationB)
    {
        return separationA + 0.05 < separationB;
    }

    // The parts of a step, open for checking them one by one.
    static std::vector<Contact> collide(const Body &a, const Body &b);
    static std::pair<int, double> maxSeparation(const Polygon &p, const Polygon &q);
    static std::vector<Vec2> clip(Vec2 p0, Vec2 p1, Vec2 normal, double offset);
    void prepare(Manifold &manifold, double dt);
    void solve(Manifold &manifold);
};

} // namespace GlassIntroKit
