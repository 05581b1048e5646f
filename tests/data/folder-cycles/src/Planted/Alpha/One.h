#pragma once

#include "Planted/Gamma/Three.h"
