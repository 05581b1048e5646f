// Which sign-in methods a server's capability reply offers.
#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using P = NativeSignInProvider;

namespace {

// Feeds raw JSON bodies to parse and compares the whole result. A body that is not a JSON object
// gives no result at all, while an empty object gives the defaults.
TEST(NativeAuthCapabilities, ReadsProvidersAndFlags)
{
    struct Case {
        const char *body;
        std::optional<NativeAuthCapabilities> expected;
    };
    // Only true and numbers equal to one switch a flag on: 1 and 1.0 count, but 2 and the string
    // "true" do not. In the third row appleSignIn 1 therefore adds apple beside google.
    const QList<Case> cases = {
        {R"({"socialProviders":["apple"],"appleSignIn":true})",
         NativeAuthCapabilities{{P::apple}, false, false, false}},
        {R"({"socialProviders":["google"],"appleSignIn":"true"})",
         NativeAuthCapabilities{{P::google}, false, false, false}},
        {R"({"socialProviders":["google"],"appleSignIn":1,"emailOtp":1,"emailOtpDegraded":1.0,"passwordSignIn":1})",
         NativeAuthCapabilities{{P::google, P::apple}, true, true, true}},
        {R"({"socialProviders":"google","appleSignIn":0,"emailOtp":2,"emailOtpDegraded":false,"passwordSignIn":null})",
         NativeAuthCapabilities{{}, false, false, false}},
        {R"({})", NativeAuthCapabilities{}},
        {R"(["google"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NativeAuthCapabilities::parse(c.body), c.expected) << c.body;
}

} // namespace
