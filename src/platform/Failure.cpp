// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Failure.h"

#include "platform/Text.h"

#include <exception>

namespace KorvelSoft {

// The bare throw rethrows the exception now being handled; EConvertError is matched first, then
// standard exceptions, then anything else.
Failure CurrentExceptionFailure() {
    try {
        throw;
    } catch (const EConvertError& error) {
        return {FailureKind::BadData, error.Text()};
    } catch (const std::exception& error) {
        return {FailureKind::Unexpected, Utf8ToUtf16(error.what())};
    } catch (...) {
        return {FailureKind::Unexpected, u"an unknown exception"};
    }
}

// The kind is kept as it is; for example, doing "检查帐号" and text "timeout" give "检查帐号: timeout".
Failure During(std::u16string_view doing, Failure failure) {
    if (failure) {
        failure.text = failure.text.empty() ? std::u16string(doing)
                                            : std::u16string(doing) + u": " + failure.text;
    }
    return failure;
}

} // namespace KorvelSoft
