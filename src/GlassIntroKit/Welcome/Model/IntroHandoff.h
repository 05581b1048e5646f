#pragma once

#include "GlassIntroKit/Welcome/Model/SceneLook.h"

#include <QStringList>

#include <optional>
#include <variant>

namespace GlassIntroKit {

// What a settled page passes on to the next one.
namespace Handoff {
struct Symbols {
    QStringList scatter;
    std::optional<QString> center;
};
struct Scene {
    float yaw;
    float pitch;
    float lift;
    SceneLook look;
};
struct Graph {
    GraphFrame frame;
};
struct Fallen {
    PhysicsFrame frame;
};
struct Launch {};
struct Word {};
struct Mark {};
struct Other {};
} // namespace Handoff

using IntroHandoff = std::variant<Handoff::Symbols, Handoff::Scene, Handoff::Graph, Handoff::Fallen,
                                  Handoff::Launch, Handoff::Word, Handoff::Mark, Handoff::Other>;

// How a page begins: carrying on from the previous page's hand-off, growing out of the seed, or from
// nothing after the previous picture dissolved.
namespace Entry {
struct FromSeed {};
struct Empty {};
} // namespace Entry

using IntroEntry = std::variant<IntroHandoff, Entry::FromSeed, Entry::Empty>;

} // namespace GlassIntroKit
