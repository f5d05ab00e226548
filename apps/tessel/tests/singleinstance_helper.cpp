// One start of a program guarded by SingleApplication: prints the guard's
// Warn lines, each after "warn: ", and "primary" when it runs, and then
// runs until a line arrives on its standard input. An argument sets how
// long a later start waits for the instance's answer, in milliseconds.

#define TESSEL_TEST_FULL_ALLOCATION_STACKS
#include <tessel_test/testenvironment.h>

#include "singleapplication.h"

#include <tessel_test/logcapture.h>

#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
    QCoreApplication::setApplicationName(QStringLiteral("SingleInstanceHelper"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    const int answerWaitMs = argc > 1 ? std::atoi(argv[1]) : SingleApplication::defaultAnswerWaitMs;
    SingleApplication app(argc, argv, false, SingleApplication::User, 1000, QString(),
                          answerWaitMs);
    const std::vector<std::string> messages = log.messages();
    const std::vector<Logging::Severity> severities = log.severities();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (severities[i] >= Logging::Warn)
            std::printf("warn: %s\n", messages[i].c_str());
    }
    std::printf("primary\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}
