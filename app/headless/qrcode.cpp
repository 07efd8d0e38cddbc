#include "qrcode.h"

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

}

QString terminalText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, CodeDeleter> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M));
    if (!code)
        return QString();
    const int width = code->width;
    const auto dark = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < width && (code->data[y * width + x] & 1);
    };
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

}
