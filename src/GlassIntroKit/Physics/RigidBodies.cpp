/*
 * Simulates convex bodies in discrete steps. Each step changes velocities by gravity and damping,
 * collides every pair that has a dynamic body into manifolds, prepares those manifolds, runs the
 * solver passes over them and only then moves the poses. Manifolds last for one step, so
 * accumulated impulses start from zero each time, while bodies, time, impacts and lastImpact carry
 * over. The order matters: prepare() reads the approach speeds before any contact impulse has
 * changed them and fills in the masses and bias that solve() uses.
 */
#include "GlassIntroKit/Physics/RigidBodies.h"

#include <algorithm>
#include <limits>
#include <numbers>

namespace GlassIntroKit {

namespace {

// ω × r for an angular velocity ω.
Vec2 spin(double omega, Vec2 r)
{
    return {-omega * r.y, omega * r.x};
}

// Edges shorter than this have no usable normal.
constexpr double shortestEdge = 1e-9;

} // namespace

std::vector<Vec2> RigidBodies::Body::worldVertices() const
{
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<Vec2> world;
    world.reserve(vertices.size());
    for (const Vec2 &v : vertices)
        world.push_back({position.x + c * v.x - s * v.y, position.y + s * v.x + c * v.y});
    return world;
}

// The radius is cut to half the shorter side: a 100 × 40 body with radius 30 gets r = 20, so the
// two arcs at each short end share a centre and their meeting points coincide. Polygon drops the
// resulting empty edges.
std::vector<Vec2> RigidBodies::Body::outline(Vec2 size, double radius)
{
    const double hw = size.x / 2, hh = size.y / 2;
    const double r = std::min(radius > 0 ? radius : 0.0, std::min(hw, hh));
    if (!(r > 0.5))
        return {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    const double pi = std::numbers::pi;
    // The corners follow the same turning direction as the plain rectangle above, each arc
    // starting where the straight side before it ends, so the joined points stay in order along
    // the outline.
    const struct {
        Vec2 centre;
        double start;
    } arcs[] = {{{hw - r, -(hh - r)}, -pi / 2},
                {{hw - r, hh - r}, 0},
                {{-(hw - r), hh - r}, pi / 2},
                {{-(hw - r), -(hh - r)}, pi}};
    std::vector<Vec2> points;
    points.reserve(20);
    for (const auto &arc : arcs)
        for (int k = 0; k <= 4; ++k) {
            // Steps of π/8, so k = 0 and k = 4 land exactly on the ends of the quarter circle.
            const double theta = arc.start + k * 0.39269908169872414;
            points.push_back(arc.centre + Vec2{std::cos(theta), std::sin(theta)} * r);
        }
    return points;
}

// Vertices and normals are pushed together, so index i means the same edge in both even after an
// edge is skipped. A skipped edge loses only its start point, which practically coincides with the
// next vertex.
RigidBodies::Polygon::Polygon(const std::vector<Vec2> &world)
{
    const size_t n = world.size();
    if (n == 0)
        return;
    Vec2 centroid;
    for (const Vec2 &v : world)
        centroid += v;
    centroid = centroid / double(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2 e = world[(i + 1) % n] - world[i];
        const double length = e.length();
        // Two arcs of a corner radius of half the shorter side meet in one point: that edge is skipped.
        if (!(length > shortestEdge))
            continue;
        Vec2 normal = Vec2{e.y, -e.x} / length;
        // Turning the normal away from the centroid makes the result independent of whether the
        // outline runs clockwise or not.
        if ((world[i] - centroid).dot(normal) < 0)
            normal = -normal;
        vertices.push_back(world[i]);
        normals.push_back(normal);
    }
}

// For each edge of p, finds how far the deepest vertex of q lies in front of it, and returns the
// edge where that is largest. A positive result is a separating axis. Two boxes 10 wide, level and
// 8 apart between centres, give -2 on the facing edge and -10 or less on the others, so the facing
// edge wins.
std::pair<int, double> RigidBodies::maxSeparation(const Polygon &p, const Polygon &q)
{
    int best = 0;
    double bestSeparation = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < p.normals.size(); ++i) {
        double s = std::numeric_limits<double>::infinity();
        for (const Vec2 &w : q.vertices)
            s = std::min(s, p.normals[i].dot(w - p.vertices[i]));
        if (s > bestSeparation) {
            bestSeparation = s;
            best = int(i);
        }
    }
    return {best, bestSeparation};
}

// Keeps the part of the segment where normal · p is at most offset. With d0 = -1 and d1 = 3 the
// cut lies a quarter of the way from p0 to p1. If one end is exactly on the line and the other
// beyond it, a single point comes back, which collide() takes as no contact.
std::vector<Vec2> RigidBodies::clip(Vec2 p0, Vec2 p1, Vec2 normal, double offset)
{
    const double d0 = normal.dot(p0) - offset, d1 = normal.dot(p1) - offset;
    std::vector<Vec2> out;
    if (d0 <= 0)
        out.push_back(p0);
    if (d1 <= 0)
        out.push_back(p1);
    if (d0 * d1 < 0)
        out.push_back(p0 + (p1 - p0) * (d0 / (d0 - d1)));
    return out;
}

// Looks for a separating edge on either body; failing that, clips the other body's facing edge
// against the reference edge, giving at most two contacts.
std::vector<RigidBodies::Contact> RigidBodies::collide(const Body &a, const Body &b)
{
    const Polygon pa(a.worldVertices()), pb(b.worldVertices());
    if (pa.normals.empty() || pb.normals.empty())
        return {};
    const auto [ia, sa] = maxSeparation(pa, pb);
    if (sa > 0)
        return {};
    const auto [ib, sb] = maxSeparation(pb, pa);
    if (sb > 0)
        return {};
    const bool flipped = flipsReference(sa, sb);
    const Polygon &reference = flipped ? pb : pa;
    const Polygon &incident = flipped ? pa : pb;
    const int i = flipped ? ib : ia;
    const size_t n = reference.vertices.size();
    const Vec2 q1 = reference.vertices[size_t(i)], q2 = reference.vertices[(size_t(i) + 1) % n];
    const Vec2 nRef = reference.normals[size_t(i)];

    // The incident edge is the one whose normal points most directly against the reference normal.
    size_t k = 0;
    double most = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < incident.normals.size(); ++j) {
        const double d = incident.normals[j].dot(nRef);
        if (d < most) {
            most = d;
            k = j;
        }
    }
    const size_t m = incident.vertices.size();
    const Vec2 t = (q2 - q1) / (q2 - q1).length();
    // Two cuts, through q1 and q2, trim the incident edge to the width of the reference edge.
    const std::vector<Vec2> first =
        clip(incident.vertices[k], incident.vertices[(k + 1) % m], -t, -t.dot(q1));
    if (first.size() < 2)
        return {};
    const std::vector<Vec2> second = clip(first[0], first[1], t, t.dot(q2));
    if (second.size() < 2)
        return {};

    // The solver pushes b along the normal, so a normal taken from b has to be reversed.
    const Vec2 normal = flipped ? -nRef : nRef;
    const double front = nRef.dot(q1);
    std::vector<Contact> contacts;
    for (const Vec2 &p : second) {
        const double s = nRef.dot(p) - front;
        if (s <= 0) {
            Contact contact;
            // Midway between the incident point and the reference face: s = -2 moves the point 1
            // unit along nRef.
            contact.position = p - nRef * (s / 2);
            contact.normal = normal;
            contact.separation = s;
            contacts.push_back(contact);
        }
    }
    return contacts;
}

void RigidBodies::prepare(Manifold &manifold, double dt)
{
    const Body &a = bodies[size_t(manifold.a)];
    const Body &b = bodies[size_t(manifold.b)];
    const double e = std::max(a.restitution, b.restitution);
    double fastest = 0;
    Vec2 impactPoint, impactNormal;
    for (Contact &c : manifold.contacts) {
        const Vec2 ra = c.position - a.position, rb = c.position - b.position;
        // Only overlap beyond the slop is pushed out, a fifth per step: separation -1.4 at dt =
        // 0.01 gives a bias of 20.
        c.bias = -(0.2 / dt) * std::min(c.separation + slop, 0.0);
        const Vec2 dv =
            (b.velocity + spin(b.angularVelocity, rb)) - (a.velocity + spin(a.angularVelocity, ra));
        const double vn = c.normal.dot(dv);
        // The bounce replaces the push-out speed when it is at least as large, rather than adding
        // to it. Slow approaches get no bounce, so bodies can settle.
        if (c.bias <= -e * vn && vn < -restitutionThreshold)
            c.bias = -e * vn;
        if (-vn > fastest) {
            fastest = -vn;
            impactPoint = c.position;
            impactNormal = c.normal;
        }
        const Vec2 t{c.normal.y, -c.normal.x};
        // For a unit d, r · r - (r · d)² is the squared lever arm of an impulse along d.
        const auto effective = [&](Vec2 d) {
            const double ran = ra.dot(d), rbn = rb.dot(d);
            return a.inverseMass + b.inverseMass + a.inverseInertia * (ra.dot(ra) - ran * ran) +
                   b.inverseInertia * (rb.dot(rb) - rbn * rbn);
        };
        c.normalMass = 1 / effective(c.normal);
        c.tangentMass = 1 / effective(t);
    }
    if (fastest > impactThreshold) {
        // Keys stay distinct while body indices are below 64; bodies 1 and 2 give 66.
        const int key = 64 * manifold.a + manifold.b;
        const auto last = lastImpact.find(key);
        const double elapsed = last == lastImpact.end() ? time + 1 : time - last->second;
        if (elapsed > impactCooldown) {
            // Only a recorded impact restarts the cooldown, so continued knocking cannot hold back
            // the next one forever.
            lastImpact[key] = time;
            impacts.push_back(Impact{time, impactPoint, impactNormal, std::min(fastest / impactFull, 1.0)});
        }
    }
}

// Clamps the accumulated impulses, not each correction, so a later pass can take back what an
// earlier one gave too much of: 5 so far and a correction of -8 ends at 0, applying -5.
void RigidBodies::solve(Manifold &manifold)
{
    Body &a = bodies[size_t(manifold.a)];
    Body &b = bodies[size_t(manifold.b)];
    const double mu = std::sqrt(a.friction * b.friction);
    const auto apply = [&a, &b](Vec2 impulse, Vec2 ra, Vec2 rb) {
        a.velocity -= impulse * a.inverseMass;
        a.angularVelocity -= a.inverseInertia * ra.cross(impulse);
        b.velocity += impulse * b.inverseMass;
        b.angularVelocity += b.inverseInertia * rb.cross(impulse);
    };
    for (Contact &c : manifold.contacts) {
        const Vec2 ra = c.position - a.position, rb = c.position - b.position;
        const auto relative = [&] {
            return (b.velocity + spin(b.angularVelocity, rb)) - (a.velocity + spin(a.angularVelocity, ra));
        };
        const double vn = c.normal.dot(relative());
        const double pn = std::max(c.normalImpulse + c.normalMass * (c.bias - vn), 0.0);
        apply(c.normal * (pn - c.normalImpulse), ra, rb);
        c.normalImpulse = pn;

        const Vec2 t{c.normal.y, -c.normal.x};
        // Measured again after the normal impulse, which may have changed the sliding speed. The
        // friction limit uses the new pn too.
        const double vt = t.dot(relative());
        const double pt = std::clamp(c.tangentImpulse - c.tangentMass * vt, -mu * pn, mu * pn);
        apply(t * (pt - c.tangentImpulse), ra, rb);
        c.tangentImpulse = pt;
    }
}

void RigidBodies::step(double dt, int iterations)
{
    for (Body &body : bodies) {
        if (!body.isDynamic())
            continue;
        // Dividing by the damping term, instead of subtracting it, cannot reverse a velocity
        // however long the step, given damping of 0 or more.
        body.velocity = (body.velocity + gravity * dt) / (1 + dt * linearDamping);
        body.angularVelocity = body.angularVelocity / (1 + dt * angularDamping);
    }
    std::vector<Manifold> manifolds;
    // a < b in every manifold; the contact normals and the impact keys follow this order.
    for (size_t a = 0; a < bodies.size(); ++a)
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (!bodies[a].isDynamic() && !bodies[b].isDynamic())
                continue;
            std::vector<Contact> contacts = collide(bodies[a], bodies[b]);
            if (!contacts.empty())
                manifolds.push_back(Manifold{int(a), int(b), std::move(contacts)});
        }
    for (Manifold &manifold : manifolds)
        prepare(manifold, dt);
    for (int pass = 0; pass < iterations; ++pass)
        for (Manifold &manifold : manifolds)
            solve(manifold);
    for (Body &body : bodies) {
        if (!body.isDynamic())
            continue;
        // Uses the solved velocity. A static body stays where it is, though its velocity still
        // counts in the contacts.
        body.position += body.velocity * dt;
        body.angle += body.angularVelocity * dt;
    }
    time += dt;
}

} // namespace GlassIntroKit
