// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Random.h"

#include <cstdlib>

// r is 0..32767, so (0, 1) yields at most 32767/32768.
double RandomBetween(double a, double b) {
    const int r = std::rand() % 32768;
    return a + r * (b - a) / 32768;
}
