// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's "FileVersion", read from its own executable's version resource.
#pragma once

#include <string>

// Empty when the version resource cannot be read.
std::u16string ProgramFileVersion();
