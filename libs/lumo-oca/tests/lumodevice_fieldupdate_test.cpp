#include "lumotestsupport.h"
