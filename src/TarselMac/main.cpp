#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Navigation/TarselBotPageModule.h"

int main(int argc, char **argv)
{
    // The web bot view (and the browser engine with it) is loaded when it first opens.
    TarselMac::registerTarselBotPageModule(QStringLiteral(TARSEL_WEB_BOT_MODULE));
    return TarselMac::TarselMacApp::run(argc, argv);
}
