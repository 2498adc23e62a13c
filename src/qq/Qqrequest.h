// SPDX-License-Identifier: GPL-3.0-or-later
// The QQ web login: the check request (is a captcha needed, and if not which verify code to
// send), the captcha image and the login itself, with the password hashing. Only a hash of the
// password is ever kept or sent.
#pragma once

#include "net/Request.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::QQ {

// A decoded image: width * height pixels of three bytes (red, green, blue), rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes one JPEG image from the start of the bytes. None when they are not a decodable JPEG or
// the image is larger than MaxImageSide in either direction.
std::unique_ptr<Image> DecodeJpeg(const std::uint8_t* data, std::size_t size);
inline constexpr int MaxImageSide = 4096;

// Two hexadecimal digits per byte of a 16-byte MD5 digest, in byte order: upper case when
// lowerCase is clear (as every hash of the login is), lower case when it is set.
std::string DigestToHex(const std::uint8_t* digest, bool lowerCase);
// MD5 of exactly the given bytes, as 32 hexadecimal digits.
std::string MD5Hex(std::string_view bytes, bool lowerCase);
// MD5 of the bytes, then MD5 of that digest's 16 bytes, then MD5 of those: 32 hexadecimal digits.
std::string MD5TripleHex(std::string_view bytes, bool lowerCase);

// The stored password hash: MD5TripleHex of the password's ANSI bytes, upper case. The only form
// in which a password is kept or sent. None when the password holds a character the ANSI code
// page has no bytes for: such a password cannot be sent at all.
std::optional<std::string> StoredPasswordHash(std::u16string_view password);

// Reply texts: the check reply is read in the ANSI code page, the login reply as UTF-8. A byte
// that does not belong to the character set reads as U+FFFD, so one bad byte does not lose the
// rest of the reply.
std::u16string AnsiReplyText(std::string_view bytes);
std::u16string Utf8ReplyText(std::string_view bytes);

// The verify-code field of a check reply: after the first ",'", without the reply's last
// character, up to the next "'" (empty when there is none). False, with verifyCode unchanged,
// when the reply holds no ",'".
bool ParseCheckReply(std::u16string_view reply, std::u16string& verifyCode);

// The result code of a login reply: after "ptuiCB('", without the reply's last two characters,
// up to the next "'" (empty when there is none); "-1" when the reply holds no "ptuiCB('".
std::u16string ParseLoginReply(std::u16string_view reply);

// A verify-code field of exactly four characters is the code to send; any other length means
// the user must read a captcha, and the field is its vc_type.
inline bool IsVerifyCode(std::u16string_view field) {
    return field.size() == 4;
}

// The message the login dialog shows for a result code: empty for "0" (logged in).
std::u16string_view LoginResultMessage(std::u16string_view resultCode);

class QQRequest : public Net::Request {
public:
    // The game's application id at the login service.
    static constexpr int AppId = 46000101;

    explicit QQRequest(const Settings& settings);

    // Sends the check request for the QQ number text and stores the reply's verify-code field in
    // verifyCode. When the request fails, or the reply holds no ",'", verifyCode is left as it
    // was. A failed request returns false with the request's failure in failure (when given),
    // for the UI thread to show; this call shows nothing.
    bool Check(std::u16string_view qq, std::u16string& verifyCode, Failure* failure = nullptr);

    // Fetches and decodes the captcha image for the QQ number, with the check's verify-code field
    // as vc_type. None after a failure, which failure (when given) receives: the request's
    // failure, or BadData for a reply that is not a decodable JPEG.
    std::unique_ptr<Image> GetVerifyImage(std::u16string_view qq, std::u16string_view vcType,
                                          Failure* failure = nullptr);
    // The captcha image request alone: the reply's bytes as they came, undecoded. False after a
    // failed request, with its failure in failure (when given).
    bool GetVerifyJpeg(std::u16string_view qq, std::u16string_view vcType, std::string& jpeg,
                       Failure* failure = nullptr);

    // Sends the login with the stored password hash (32 characters) and the verify code as the
    // user typed it. True when a reply arrived, with its result code in resultCode; false, with
    // resultCode unchanged, when the request failed.
    bool Login(std::u16string_view qq, std::string_view passwordHash,
               std::u16string_view verifyCode, std::u16string& resultCode);
    // Login that also says why the request failed.
    bool Login(std::u16string_view qq, std::string_view passwordHash,
               std::u16string_view verifyCode, std::u16string& resultCode, Failure* failure);

    // The login's p parameter: MD5Hex (upper case) of the stored password hash followed by the
    // verify code's ANSI bytes with "a" to "z" upper-cased; so the letter case of the typed code
    // does not matter.
    static std::u16string EncodePassword(std::string_view passwordHash,
                                         std::u16string_view verifyCode);

    // The three request addresses, filled in; texts are percent-encoded (Net::PercentEncode).
    std::u16string CheckUrl(std::u16string_view qq, double random) const;
    std::u16string VerifyImageUrl(std::u16string_view qq, std::u16string_view vcType,
                                  double random) const;
    std::u16string LoginUrl(std::u16string_view qq, std::u16string_view p,
                            std::u16string_view verifyCode) const;
};

} // namespace KorvelSoft::QQ
