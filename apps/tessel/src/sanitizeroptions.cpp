// Compiled into the application in the sanitizer build only, with fast
// allocation stacks: the slow unwinder deadlocks in libgcc once an OpenGL
// driver's JIT (Mesa's llvmpipe) has registered its unwind tables. Fast
// stacks do not show the Qt frames that tell the textures Qt Quick's
// software scene graph keeps: started with QT_QUICK_BACKEND=software, the
// application reports them at exit.

#include <tessel_test/sanitizeroptions.h>

#include <QCoreApplication>

#include <dlfcn.h>
#include <link.h>

namespace {

int keepLoaded(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0] != '\0')
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

void keepLibrariesLoaded()
{
    dl_iterate_phdr(&keepLoaded, nullptr);
}

// A library unloaded before the leak check at exit takes its globals with
// it, and what they held looks leaked: Qt closes the X display, and with it
// unloads Mesa's OpenGL driver, after QGuiApplication's post routines. So
// every library loaded by then stays until the process ends.
__attribute__((constructor)) void keepLibrariesForTheLeakCheck()
{
    qAddPostRoutine(&keepLibrariesLoaded);
}

} // namespace
