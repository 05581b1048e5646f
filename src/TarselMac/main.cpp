#include "TarselMac/App/TarselMacApp.h"

int main(int argc, char **argv)
{
    return TarselMac::TarselMacApp::run(argc, argv);
}
