#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Navigation/TarselBotPageModule.h"

int main(int argc, char **argv)
{
    // The web bot view (and the browser engine with it) is loaded when it first opens.
    return TarselMac::TarselMacApp::run(
        argc, argv, TarselMac::tarselBotPageModule(QStringLiteral(TARSEL_WEB_BOT_MODULE)));
}
