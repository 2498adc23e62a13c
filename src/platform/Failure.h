// SPDX-License-Identifier: GPL-3.0-or-later
// One failure value for outside work (the network, files, the login, the update check): what
// kind of failure it was, for code and tests to tell failures apart, and the text to show.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace KorvelSoft {

enum class FailureKind {
    None,             // nothing failed
    Transport,        // the connection or the exchange failed: name, refusal, TLS, reset
    Timeout,          // a time limit ran out
    HttpStatus,       // the server answered with a status outside 2xx that is no redirect
    TooLarge,         // a reply body or a file is longer than its cap
    TooManyRedirects, // more redirects in a row than are followed
    InsecureRedirect, // a redirect from https to http, refused
    NotFound,         // there is no file at the path
    NotRegularFile,   // a folder, a device or a pipe where a file should be
    Unreadable,       // the file is there but cannot be read
    Unwritable,       // the file cannot be created, written or put in place
    BadData,          // bytes arrived or were read, but are not what they should be
    BadSignature,     // a signature is missing, malformed, or does not verify
    Unexpected,       // an exception or a failure the code does not expect (memory exhaustion)
};

struct Failure {
    FailureKind kind = FailureKind::None;
    std::u16string text;

    explicit operator bool() const { return kind != FailureKind::None; }
};

// Fills *failure when one is given; false, so that a failing path can end with
// "return Fail(failure, ...)".
inline bool Fail(Failure* failure, FailureKind kind, std::u16string text) {
    if (failure != nullptr) {
        failure->kind = kind;
        failure->text = std::move(text);
    }
    return false;
}

// The failure the exception being handled stands for; call it only inside a catch block. An
// exception of the standard library is Unexpected with its what() as text, a conversion error
// (a text that is not a number) is BadData with its text, anything else is Unexpected.
Failure CurrentExceptionFailure();

// The failure with what was being done in front of its text ("检查帐号: " and the text), for the
// texts the program words itself, so that a reason read later says where it arose. No failure
// stays none; a failure without a text gets the prefix alone.
Failure During(std::u16string_view doing, Failure failure);

} // namespace KorvelSoft
