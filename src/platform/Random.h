// SPDX-License-Identifier: GPL-3.0-or-later
// The pseudo-random number of the login requests.
#pragma once

// a + r * (b - a) / 32768 with r the next value of rand() taken to 15 bits: a value in [a, b).
double RandomBetween(double a, double b);
