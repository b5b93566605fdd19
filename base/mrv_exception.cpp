#include "base/mrv_exception.h"
