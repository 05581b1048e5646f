#include "GlassIntroKit/Welcome/Rendering/WelcomeScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace GlassIntroKit {

namespace {

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
float dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length(V3 a)
{
    return std::sqrt(dot(a, a));
}
V3 normalised(V3 a)
{
    const float l = length(a);
    return l > 0 ? a * (1 / l) : a;
}

// Distance from a point of the shape's own space to its surface, in units of the shape's size.
float distance(V3 q, int shape)
{
    switch (shape) {
    case 1: // sphere
        return length(q) - 0.7f;
    case 2: { // ring, facing the viewer
        const float a = std::sqrt(q.x * q.x + q.y * q.y) - 0.52f;
        return std::sqrt(a * a + q.z * q.z) - 0.2f;
    }
    case 3: { // capsule, standing
        const float y = std::clamp(q.y, -0.36f, 0.36f);
        return length(V3{q.x, q.y - y, q.z}) - 0.36f;
    }
    case 4: { // cylinder, standing
        const float dx = std::sqrt(q.x * q.x + q.z * q.z) - 0.5f;
        const float dy = std::abs(q.y) - 0.5f;
        const float outside =
            std::sqrt(std::max(dx, 0.0f) * std::max(dx, 0.0f) + std::max(dy, 0.0f) * std::max(dy, 0.0f));
        return std::min(std::max(dx, dy), 0.0f) + outside;
    }
    default: { // cube with slightly rounded edges
        const float r = 0.08f;
        const V3 d{std::abs(q.x) - 0.52f + r, std::abs(q.y) - 0.52f + r, std::abs(q.z) - 0.52f + r};
        const V3 outside{std::max(d.x, 0.0f), std::max(d.y, 0.0f), std::max(d.z, 0.0f)};
        return length(outside) + std::min(std::max(d.x, std::max(d.y, d.z)), 0.0f) - r;
    }
    }
}

struct Pose {
    float cy, sy, cp, sp, lift;
    int shape;

    // World to shape space: lowered by the lift, turned back by yaw, then by pitch.
    V3 local(V3 p) const
    {
        p.y -= lift;
        const V3 a{cy * p.x - sy * p.z, p.y, sy * p.x + cy * p.z};
        return V3{a.x, cp * a.y + sp * a.z, -sp * a.y + cp * a.z};
    }
    float field(V3 p) const { return distance(local(p), shape); }
    V3 normal(V3 p) const
    {
        const float e = 0.001f;
        return normalised(V3{field(p + V3{e, 0, 0}) - field(p - V3{e, 0, 0}),
                             field(p + V3{0, e, 0}) - field(p - V3{0, e, 0}),
                             field(p + V3{0, 0, e}) - field(p - V3{0, 0, e})});
    }
};

// Mostly from the front, a little from above and the left, so that every face the viewer sees is lit.
const V3 light = normalised(V3{-0.3f, 0.6f, 0.75f});

float softShadow(const Pose &pose, V3 from)
{
    float result = 1;
    float t = 0.02f;
    for (int i = 0; i < 40 && t < 4; ++i) {
        const float d = pose.field(from + light * t);
        if (d < 0.0005f)
            return 0;
        result = std::min(result, 8 * d / t);
        t += std::clamp(d, 0.01f, 0.3f);
    }
    return std::clamp(result, 0.0f, 1.0f);
}

} // namespace

WelcomeSceneArguments WelcomeSceneArguments::of(const SceneSprite &scene, const QSizeF &canvas)
{
    return WelcomeSceneArguments{{float(canvas.width()), float(canvas.height())},
                                 {float(scene.cubeCenter.x()), float(scene.cubeCenter.y())},
                                 float(std::min(canvas.width(), canvas.height())),
                                 float(scene.look.shape),
                                 scene.look.albedo,
                                 scene.yaw,
                                 scene.pitch,
                                 scene.lift,
                                 scene.level,
                                 scene.sweep};
}

namespace {

// What every pixel of one picture shares: the pose's sines and cosines, the shape's scale and place.
struct Prepared {
    const WelcomeSceneArguments &a;
    float h;
    float unit;
    Pose pose;

    explicit Prepared(const WelcomeSceneArguments &arguments)
        : a(arguments)
        , h(std::max(arguments.canvas[1], 1.0f))
        , unit(std::max(0.25f * arguments.minSide, 1e-3f))
        , pose{std::cos(arguments.yaw),   std::sin(arguments.yaw),
               std::cos(arguments.pitch), std::sin(arguments.pitch),
               0.3f * arguments.lift,     std::clamp(int(std::lround(arguments.shape)), 0, 4)}
    {
    }

    std::array<float, 3> background(float py) const
    {
        const float shade = std::clamp(py / h, 0.0f, 1.0f);
        return {0.11f - 0.08f * shade, 0.11f - 0.08f * shade, 0.13f - 0.09f * shade};
    }

    // The ray through (px, py) in the shape's units: it starts in front of the shape and runs straight in.
    V3 origin(float px, float py) const
    {
        return V3{(px - a.cubeCenter[0] * a.canvas[0]) / unit, -(py - a.cubeCenter[1] * a.canvas[1]) / unit,
                  3};
    }

    // Every shape lies within 0.91 of its centre (the rounded cube's corners reach furthest, about 0.85),
    // and the fields are true distances: a ray passing further from the centre stays more than the hit
    // tolerance away from the surface along its whole length, so it shows the background.
    bool misses(float px, float py) const
    {
        const V3 o = origin(px, py);
        const float dy = o.y - pose.lift;
        return o.x * o.x + dy * dy > 0.92f * 0.92f;
    }

    std::array<float, 3> shade(float px, float py) const
    {
        const std::array<float, 3> back = background(py);
        const float stage = px < a.sweep * a.canvas[0] ? a.level : a.level - 1;
        if (stage < 0.5f)
            return back;
        const V3 start = origin(px, py);
        const V3 direction{0, 0, -1};
        float t = 0;
        bool hit = false;
        for (int i = 0; i < 96 && t < 6; ++i) {
            const float d = pose.field(start + direction * t);
            if (d < 0.001f) {
                hit = true;
                break;
            }
            t += d;
        }
        if (!hit)
            return back;
        const std::array<float, 3> &albedo = a.albedo;
        if (stage < 1.5f)
            return {albedo[0] * 0.85f, albedo[1] * 0.85f, albedo[2] * 0.85f};
        const V3 p = start + direction * t;
        const V3 n = pose.normal(p);
        const float diffuse = std::max(dot(n, light), 0.0f);
        if (stage < 2.5f) {
            const float k = 0.25f + 0.75f * diffuse;
            return {albedo[0] * k, albedo[1] * k, albedo[2] * k};
        }
        const float shadow = softShadow(pose, p + n * 0.01f);
        const V3 halfway = normalised(light + V3{0, 0, 1});
        const float specular = 0.6f * std::pow(std::max(dot(n, halfway), 0.0f), 48.0f) * shadow;
        const float k = 0.2f + 0.8f * diffuse * shadow;
        return {std::min(albedo[0] * k + specular, 1.0f), std::min(albedo[1] * k + specular, 1.0f),
                std::min(albedo[2] * k + specular, 1.0f)};
    }
};

} // namespace

std::array<float, 3> welcomeScene(const QPointF &position, const WelcomeSceneArguments &a)
{
    return Prepared(a).shade(float(position.x()), float(position.y()));
}

namespace {
std::atomic<int> sceneThreads{0};

// A channel from 0 to 1 as a byte, rounded half away from zero as std::lround rounds, without a library
// call for each channel of each pixel: for a value from 0 to 255 the rest after its whole part is exact, so
// comparing it with a half rounds the same. A value that is not a number gives 0, as the library's does
// once it is cut to a byte.
int byteOf(float channel)
{
    if (!(channel > 0))
        return 0;
    const float v = std::min(channel, 1.0f) * 255;
    const int whole = int(v);
    return whole + (v - float(whole) >= 0.5f ? 1 : 0);
}
} // namespace

void setWelcomeSceneThreads(int threads)
{
    sceneThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

QImage renderWelcomeScene(const WelcomeSceneArguments &arguments, const QSize &pixels)
{
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const float sx = arguments.canvas[0] / float(width);
    const float sy = arguments.canvas[1] / float(height);
    const Prepared prepared(arguments);
    const auto rows = [&](int first, int step) {
        for (int y = first; y < height; y += step) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // The same point as welcomeScene() is given, in the same float steps.
                const float px = (x + 0.5f) * sx;
                const float py = (y + 0.5f) * sy;
                const auto c = prepared.misses(px, py) ? prepared.background(py) : prepared.shade(px, py);
                line[x] = qRgb(byteOf(c[0]), byteOf(c[1]), byteOf(c[2]));
            }
        }
    };
    const int chosen = sceneThreads.load(std::memory_order_relaxed);
    const int threads = chosen > 0 ? chosen : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(rows, i, threads);
    rows(0, threads);
    for (std::thread &thread : pool)
        thread.join();
    return image;
}

} // namespace GlassIntroKit
