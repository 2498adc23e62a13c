// SPDX-License-Identifier: GPL-3.0-or-later
// The captcha image: four characters drawn with a small pixel font of our own, scaled up, moved
// about a little and sprinkled with noise, encoded as a JPEG.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace KorvelSoft::Sandbox {

inline constexpr int CaptchaWidth = 130;
inline constexpr int CaptchaHeight = 53;

// The characters a captcha is made of: no two of them are easily taken for each other
// (no O and 0, I and 1, S and 5, B and 8, Z and 2, G and 6).
inline constexpr std::string_view CaptchaAlphabet = "ACDEFHJKLMNPRTUVWXY347";

// Four random characters of the alphabet.
std::string RandomCaptchaCode(std::mt19937& random);

// The image of a code made of alphabet characters (others are left blank), as JPEG bytes;
// empty when the encoder fails.
std::string RenderCaptcha(std::string_view code, std::mt19937& random);

} // namespace KorvelSoft::Sandbox
