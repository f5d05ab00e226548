// Compiled into the application in the sanitizer build only. Qt Quick's own
// leaks are told apart by frames deep in their allocation stacks, which
// only the full stacks show.

#define TESSEL_TEST_FULL_ALLOCATION_STACKS
#include <tessel_test/sanitizeroptions.h>
