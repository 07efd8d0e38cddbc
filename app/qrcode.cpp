/*
 * Encodes a text as a QR code with libqrencode and draws it as lines of block characters or as an
 * image. Both functions build a Modules from the text, give up with an empty result if that
 * failed, and then ask it module by module what is dark. Modules owns the encoded code and answers
 * light for coordinates outside it, which lets the terminal drawing run through the margin without
 * special cases.
 */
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

// The encoded modules; coordinates outside the code (the quiet zone) are light.
class Modules
{
public:
    explicit Modules(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // Version 0 lets the library pick the smallest size that holds the text. On failure it
        // returns null, so isValid() must be asked before width() or dark().
        code.reset(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M));
    }
    bool isValid() const { return bool(code); }
    int width() const { return code->width; }
    bool dark(int x, int y) const
    {
        const int w = code->width;
        // The modules lie row after row, one byte each, and only the lowest bit is the colour. The
        // range is tested first, so nothing outside the data is read.
        return x >= 0 && y >= 0 && x < w && y < w && (code->data[y * w + x] & 1);
    }

private:
    std::unique_ptr<QRcode, CodeDeleter> code;
};

}

QString terminalText(const QString &text)
{
    const Modules code(text);
    if (!code.isValid())
        return QString();
    const int width = code.width();
    // Light modules are drawn, dark ones left blank: full block, upper half, lower half, space.
    static const QChar cells[2][2] = {{QChar(0x2588), QChar(0x2580)}, {QChar(0x2584), QChar(' ')}};
    QStringList lines;
    // Each line takes rows y and y + 1. A code 21 modules wide has 29 rows with its margins, so y
    // runs from -4 to 24 in 15 lines; the spare row 25 lies outside the code and is light.
    for (int y = -Margin; y < width + Margin; y += 2) {
        QString line;
        for (int x = -Margin; x < width + Margin; ++x)
            line += cells[code.dark(x, y)][code.dark(x, y + 1)];
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QImage image(const QString &text, int moduleSize)
{
    const Modules code(text);
    if (!code.isValid() || moduleSize < 1)
        return QImage();
    // With 21 modules of 4 pixels the side is (21 + 8) * 4 = 116 pixels. The white fill already
    // makes the margin, so only dark modules are painted, the first at pixel 16.
    const int side = (code.width() + 2 * Margin) * moduleSize;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int y = 0; y < code.width(); ++y) {
        for (int x = 0; x < code.width(); ++x) {
            if (code.dark(x, y))
                painter.fillRect((x + Margin) * moduleSize, (y + Margin) * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    return picture;
}

}
