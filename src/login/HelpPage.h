// SPDX-License-Identifier: GPL-3.0-or-later
// The page the login dialog's help tab shows: fetched from the maker's site (an http or https
// address, with our own HTTP client), or read from the copy installed with the program (a
// file:// address, the default).
#pragma once

#include "platform/Failure.h"
#include "platform/Settings.h"

#include <cstddef>
#include <string>

// A help page longer than this is not read from a file: ours is a few kilobytes.
inline constexpr std::size_t MaxHelpPageBytes = 1 << 20;

// The bytes of the page at the settings' help page address. False, with failure saying why, when
// it cannot be had: a transfer that failed, a file that is missing, unreadable or too long, or an
// address of another kind.
bool FetchHelpPage(const KorvelSoft::Settings& settings, std::string& body,
                   KorvelSoft::Failure& failure);
