// A small program that uses the keychain stores the way the app does, so that tests can run two of them
// against one Secret Service. Usage:
//   keychain-helper save-session ORIGIN COOKIE-NAME COOKIE-VALUE [USER-ID]
//   keychain-helper load-session        prints the saved account's JSON, or "none"
//   keychain-helper write-provider REFERENCE VALUE
//   keychain-helper install-id          prints "ready" once it has read that there is no identifier yet,
//                                      waits for a line on standard input, then adds its own; prints
//                                      "made MADE" and "result RESULT"
// A failure prints the error's sentence (or case) on standard error and exits 1.
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"
#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"

#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

using namespace TarselMacCore;
using namespace std::chrono_literals;

namespace {

int run(const QStringList &arguments)
{
    const QString command = arguments.value(1);
    if (command == QLatin1String("save-session") && arguments.size() >= 5) {
        ZerezuvAccount account{arguments[2], arguments[3], arguments[4], std::nullopt};
        if (arguments.size() > 5)
            account.userID = arguments[5];
        TestSupport::runTask(SessionKeychain::save(account), 3min);
        return 0;
    }
    if (command == QLatin1String("load-session")) {
        const auto account = TestSupport::runTask(SessionKeychain::load(), 3min);
        std::cout << (account ? account->toJson().dump() : std::string("none")) << std::endl;
        return 0;
    }
    if (command == QLatin1String("write-provider") && arguments.size() == 4) {
        const ProviderSecretStore store;
        TestSupport::runTask(store.write(arguments[2], arguments[3].toUtf8()), 3min);
        return 0;
    }
    if (command == QLatin1String("install-id")) {
        QString made;
        const QString result = TestSupport::runTask(
            DeviceInstallIdentity::current(Platform::systemKeychain(),
                                           [&made] {
                                               made = DeviceInstallIdentity::newIdentifier();
                                               std::cout << "ready" << std::endl;
                                               std::string go;
                                               std::getline(std::cin, go);
                                               return made;
                                           }),
            3min);
        std::cout << "made " << made.toStdString() << "\nresult " << result.toStdString() << std::endl;
        return 0;
    }
    std::cerr << "unknown command" << std::endl;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("com.tarsel"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarsel"));
    try {
        return run(QCoreApplication::arguments());
    } catch (const SessionKeychainError &error) {
        std::cerr << error.errorDescription().toStdString() << std::endl;
    } catch (const ProviderCustodyError &error) {
        std::cerr << error.errorDescription().toStdString() << std::endl;
    } catch (const DeviceInstallIdentityError &error) {
        std::cerr << error.what() << " (status " << error.status() << ")" << std::endl;
    }
    return 1;
}
