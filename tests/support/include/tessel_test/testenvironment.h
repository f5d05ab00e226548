#pragma once

// The environment every test binary runs in, compiled into the test mains
// so that it holds however the binary is started (CTest cannot hand a list
// of variables to the cases it discovers). Include from exactly one file
// per binary: the one defining main().

#include <tessel_test/sanitizeroptions.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <ctime>

namespace TesselTest {

// Dates are printed with the C locale's month and day names. Qt reads the
// system locale from the environment once, at its first use, which static
// objects of the libraries can make before main(): the variable is set
// before any of them is constructed.
__attribute__((constructor(101))) static void setUpLocale()
{
    setenv("LC_ALL", "C.UTF-8", 1);
}

// Times are printed and parsed in UTC; the platform is headless.
inline void setUpEnvironment()
{
    qputenv("TZ", "UTC");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace TesselTest
