// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes arbitrary bytes as the QR code's PNG, as the login dialog does, and scales a decoded
// code into the dialog's box. A decoded code is within the size limit; the scaled one is the code
// at a whole factor and fits the box whenever the factor is above 1.
#include "login/QrPicture.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The PNG decoder's complaints about broken input are expected here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QImage code = DecodeQrPng(std::string(reinterpret_cast<const char*>(data), size));
    if (code.isNull()) {
        return 0;
    }
    if (code.width() > MaxQrSide || code.height() > MaxQrSide) {
        std::abort();
    }
    const QSize box(198, 198);
    const int factor = QrScale(code.size(), box);
    const QImage shown = ScaleQr(code, factor);
    if (factor < 1 || shown.size() != code.size() * factor ||
        (factor > 1 && (shown.width() > box.width() || shown.height() > box.height()))) {
        std::abort();
    }
    return 0;
}
