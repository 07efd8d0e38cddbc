#ifndef QRCODE_H
#define QRCODE_H

#include <QImage>
#include <QString>

// QR codes of the share's address, for the headless command's terminal and the window. Both
// draw the quiet zone of four modules the standard asks for around the code.
namespace QrCode {

// Drawn with Unicode blocks: each character holds two rows of modules (upper and lower half
// block). Light modules and the quiet zone are drawn, dark ones left blank, for the usual
// terminal of light text on a dark background. Empty when `text` cannot be encoded.
QString terminalText(const QString &text);

// Dark modules on white, each `moduleSize` pixels square; a null image when `text` cannot be
// encoded.
QImage image(const QString &text, int moduleSize);

}

#endif
