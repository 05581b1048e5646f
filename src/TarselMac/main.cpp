#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/WebBot/TarselBotWebPageMaker.h"

int main(int argc, char **argv)
{
    TarselMac::registerTarselBotWebPage();
    return TarselMac::TarselMacApp::run(argc, argv);
}
