#ifndef QRCODE_H
#define QRCODE_H

#include <QString>

// A QR code drawn with Unicode blocks for a terminal: each character holds two rows of modules
// (upper and lower half block). Light modules and the quiet zone are drawn, dark ones left blank,
// for the usual terminal of light text on a dark background.
namespace QrCode {

// The lines of the code for `text`, with its quiet zone; empty when it cannot be encoded.
QString terminalText(const QString &text);

}

#endif
