#pragma once

namespace ZuzodozizOrir {

// Whether a welcome-card reply was folded into the companion state.
enum class SeedMergeOutcome { accepted, rejected };

} // namespace ZuzodozizOrir
