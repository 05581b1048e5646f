// A later launch as the application makes it: `instance-helper SERVER-NAME ARGUMENTS...` hands the URLs
// among its arguments to the instance listening on SERVER-NAME, prints "forwarded" and exits 0; when no
// instance answers it prints "primary" and exits 3 (it does not stay to listen).
#include "Platform/SingleInstance.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::cerr << "usage: instance-helper SERVER-NAME [ARGUMENTS...]" << std::endl;
        return 2;
    }
    Platform::SingleInstance instance(arguments[1]);
    const auto role = instance.start(Platform::SingleInstance::urlArguments(arguments.mid(2)));
    if (role == Platform::SingleInstance::Role::forwarded) {
        std::cout << "forwarded" << std::endl;
        return 0;
    }
    std::cout << "primary" << std::endl;
    return 3;
}
