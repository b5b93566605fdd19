#include "model/mrv_exception.h"
