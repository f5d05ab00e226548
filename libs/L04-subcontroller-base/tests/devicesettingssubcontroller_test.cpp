#include "subcontrollertest.h"
