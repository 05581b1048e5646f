#include "TarselMac/Onboarding/OnboardingPresenter.h"

namespace TarselMac {

OnboardingPresenter &OnboardingPresenter::shared()
{
    static OnboardingPresenter presenter;
    return presenter;
}

} // namespace TarselMac
