// SPDX-License-Identifier: GPL-3.0-or-later
// The QR code's picture: the PNG the login service sent, decoded, and enlarged by a whole number
// so that every module stays a sharp square. A fractional scale or a smoothing filter would blur
// the module edges that the phone's camera reads. Qt Gui only (no widgets), so that the fuzz
// target can build it alone.
#pragma once

#include <QImage>
#include <QSize>

#include <string>

// The largest side a code's PNG may have; a bigger one is refused before its pixels are decoded.
inline constexpr int MaxQrSide = 1024;

// The decoded PNG, or a null image when the bytes are no PNG that decodes whole, or too big.
QImage DecodeQrPng(const std::string& png);

// The largest whole factor at which image fits into box; 1 when even the image itself does not.
int QrScale(QSize image, QSize box);

// image enlarged by factor (1 or more): each pixel becomes a factor x factor square of its colour.
QImage ScaleQr(const QImage& image, int factor);
