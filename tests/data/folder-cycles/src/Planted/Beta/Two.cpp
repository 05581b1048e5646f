#include "Planted/Alpha/One.h"
