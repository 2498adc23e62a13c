// SPDX-License-Identifier: GPL-3.0-or-later
// Many accounts for benchmarks and load runs: copies of one account of the world under new QQ
// numbers, added after the world file's accounts, which stay as they are.
#pragma once

#include "World.h"

#include <cstdint>

namespace KorvelSoft::Sandbox {

// The first generated QQ number; the others follow it one by one.
inline constexpr std::int32_t FirstGeneratedUin = 900000001;
// Every generated account logs in with this password and asks no captcha.
inline constexpr const char* GeneratedPassword = "generated";
// More are refused: the sandbox keeps every account's state in memory and in its state file.
inline constexpr int MaxGeneratedAccounts = 100000;

// Adds count accounts, numbered from FirstGeneratedUin, each a copy of the world's first
// account that asks no captcha (its pet, master, apprentices, friends, guild, potions and gift),
// with the nickname "测试<n>" (n from 1). Raises WorldError when count is out of range, the world
// has no such account or a generated number is taken.
void AddGeneratedAccounts(World& world, int count);

} // namespace KorvelSoft::Sandbox
