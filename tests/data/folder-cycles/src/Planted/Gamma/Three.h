/*
 * Declares one empty type and includes nothing, though One.h includes it.
 */
#pragma once

struct Three {};
