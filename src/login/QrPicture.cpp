// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/QrPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>

QImage DecodeQrPng(const std::string& png) {
    QByteArray bytes(png.data(), static_cast<qsizetype>(png.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    // PNG only, whatever the bytes look like: no other decoder sees the service's reply.
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > MaxQrSide ||
        size.height() > MaxQrSide) {
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.size() != size) {
        return {};
    }
    return image;
}

int QrScale(QSize image, QSize box) {
    if (image.isEmpty() || box.isEmpty()) {
        return 1;
    }
    return std::max(1, std::min(box.width() / image.width(), box.height() / image.height()));
}

QImage ScaleQr(const QImage& image, int factor) {
    if (image.isNull() || factor <= 1) {
        return image;
    }
    // Nearest pixel at a whole factor: every source pixel is copied, none is mixed.
    return image.scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}
