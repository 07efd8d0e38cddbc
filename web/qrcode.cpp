// SPDX-License-Identifier: GPL-3.0-or-later
#include "qrcode.h"

#include <QPainter>
#include <QStringList>

#include <qrencode.h>

#include <memory>

namespace QrCode {

namespace {

// The quiet zone the standard asks for around the code, in modules.
constexpr int Margin = 4;

struct CodeDeleter
{
    void operator()(QRcode *code) const { QRcode_free(code); }
};

using Code = std::unique_ptr<QRcode, CodeDeleter>;

Code encoded(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return Code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M));
}

// Whether the module at column `x`, row `y` of `code` is dark; the quiet zone around it is light.
bool isDark(const QRcode &code, int x, int y)
{
    return x >= 0 && y >= 0 && x < code.width && y < code.width && (code.data[y * code.width + x] & 1);
}

}

QString terminalText(const QString &text)
{
    const Code code = encoded(text);
    if (!code)
        return QString();
    const int width = code->width;
    const auto dark = [&](int x, int y) { return isDark(*code, x, y); };
    // Light modules are drawn, dark ones left blank: full block, upper half, lower half, space.
    static const QChar cells[2][2] = {{QChar(0x2588), QChar(0x2580)}, {QChar(0x2584), QChar(' ')}};
    QStringList lines;
    for (int y = -Margin; y < width + Margin; y += 2) {
        QString line;
        for (int x = -Margin; x < width + Margin; ++x)
            line += cells[dark(x, y)][dark(x, y + 1)];
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QImage image(const QString &text, int moduleSize)
{
    const Code code = encoded(text);
    if (!code || moduleSize < 1)
        return QImage();
    const int side = (code->width + 2 * Margin) * moduleSize;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (isDark(*code, x, y))
                painter.fillRect((x + Margin) * moduleSize, (y + Margin) * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    return picture;
}

QByteArray svg(const QString &text)
{
    const Code code = encoded(text);
    if (!code)
        return QByteArray();
    const QByteArray side = QByteArray::number(code->width + 2 * Margin);
    QByteArray picture = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + ' ' + side
        + "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
    // One run of dark modules of a row is one rectangle of the path.
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!isDark(*code, x, y))
                continue;
            int end = x;
            while (isDark(*code, end + 1, y))
                ++end;
            picture += 'M' + QByteArray::number(x + Margin) + ' ' + QByteArray::number(y + Margin) + 'h'
                + QByteArray::number(end - x + 1) + "v1h-" + QByteArray::number(end - x + 1) + 'z';
            x = end;
        }
    }
    return picture + "\"/></svg>";
}

}
