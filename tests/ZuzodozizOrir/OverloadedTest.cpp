#include "ZuzodozizOrir/Overloaded.h"

#include <QString>

#include <gtest/gtest.h>

#include <variant>

using namespace ZuzodozizOrir;

namespace {

struct Pressed {
    int key = 0;
};
struct Released {
    QString reason;
};

// Each alternative reaches its own lambda, and a lambda taking its argument by reference may change the
// alternative; a generic lambda takes what the others leave.
TEST(Overloaded, EachAlternativeReachesItsOwnLambda)
{
    using Event = std::variant<Pressed, Released, int>;
    const auto describe = [](const Event &event) {
        return std::visit(Overloaded{[](const Pressed &p) -> QString { return u"pressed %1"_qs.arg(p.key); },
                                     [](const Released &r) -> QString { return u"released: "_qs + r.reason; },
                                     [](int n) -> QString { return u"count %1"_qs.arg(n); }},
                          event);
    };
    EXPECT_EQ(describe(Pressed{7}), u"pressed 7"_qs);
    EXPECT_EQ(describe(Released{u"timeout"_qs}), u"released: timeout"_qs);
    EXPECT_EQ(describe(3), u"count 3"_qs);

    Event event = Pressed{1};
    std::visit(Overloaded{[](Pressed &p) { ++p.key; }, [](auto &) {}}, event);
    EXPECT_EQ(std::get<Pressed>(event).key, 2);
}

} // namespace
