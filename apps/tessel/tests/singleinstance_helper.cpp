// One start of a program guarded by SingleApplication: prints "primary"
// when it is the one instance and then runs until a line arrives on its
// standard input.

#define TESSEL_TEST_FULL_ALLOCATION_STACKS
#include <tessel_test/testenvironment.h>

#include "singleapplication.h"

#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
    QCoreApplication::setApplicationName(QStringLiteral("SingleInstanceHelper"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    SingleApplication app(argc, argv);
    std::printf("primary\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}
