// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef QRCODE_H
#define QRCODE_H

#include <QByteArray>
#include <QImage>
#include <QString>

// QR codes of the share's addresses (libqrencode, error correction level M), with the quiet
// zone the standard asks for around them.
namespace QrCode {

// The code drawn with Unicode blocks for a terminal: each character holds two rows of modules
// (upper and lower half block). Light modules and the quiet zone are drawn, dark ones left blank,
// for the usual terminal of light text on a dark background. The lines of the code for `text`;
// empty when it cannot be encoded.
QString terminalText(const QString &text);

// The code as an SVG picture, one unit a module, dark on white; empty when `text` cannot be encoded.
QByteArray svg(const QString &text);

// The code as an image, each module `moduleSize` pixels square, dark on white; a null image when
// `text` cannot be encoded.
QImage image(const QString &text, int moduleSize);

}

#endif
