#include "TarselMac/App/CommandLine.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Navigation/TarselBotPageModule.h"

int main(int argc, char **argv)
{
    // "--help", "--version" and an unknown switch are answered before anything starts.
    if (const std::optional<int> status =
            TarselMac::CommandLine::answerProcess(argc, argv, QStringLiteral(TARSEL_VERSION)))
        return *status;
    // The web bot view (and the browser engine with it) is loaded when it first opens.
    return TarselMac::TarselMacApp::run(
        argc, argv, TarselMac::tarselBotPageModule(QStringLiteral(TARSEL_WEB_BOT_MODULE)));
}
