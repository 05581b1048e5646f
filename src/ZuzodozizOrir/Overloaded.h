#pragma once

namespace ZuzodozizOrir {

// One visitor for std::visit from several lambdas, one per alternative:
//   std::visit(Overloaded{[](const A &a) { ... }, [](const B &b) { ... }}, value);
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang before 17 (and the Apple clang of that age) deduces an aggregate's template arguments only through a
// guide; clang 19 and g++ 12 do without it.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace ZuzodozizOrir
