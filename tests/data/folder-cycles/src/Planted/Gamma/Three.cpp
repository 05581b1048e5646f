#include "Planted/Beta/Two.h"
