#pragma once

class QAction;
class QMenu;

namespace TarselMac {

class OnboardingPresenter;

// Help → "Show Welcome": shows the welcome again from its beginning for the live account, enabled only
// while there is one.
namespace OnboardingCommands {

// Adds the command to `help` after its first item (the standard help item) and keeps it enabled with the
// presenter's live account.
QAction *addTo(QMenu *help, OnboardingPresenter *presenter);

} // namespace OnboardingCommands

} // namespace TarselMac
