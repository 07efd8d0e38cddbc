// SPDX-License-Identifier: GPL-3.0-or-later
// browser-bench-tool pictures DIR COUNT W H    writes COUNT photo-like JPEGs of W x H pixels into DIR
// browser-bench-tool fulldecode DIR            decodes every JPEG of DIR whole and scales it to fit
//                                              124 x 124; prints the seconds it took
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

// Smooth shapes with grain, so that the files have the size of real photos.
int writePictures(const QString &dir, int count, int width, int height)
{
    QDir().mkpath(dir);
    // The fixed seed makes each run with the same arguments draw the same pictures, so timings can
    // be compared.
    QRandomGenerator random(42);
    for (int i = 0; i < count; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 120, 230));
        sky.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 160, 120));
        p.fillRect(image.rect(), sky);
        for (int k = 0; k < 40; ++k) {
            p.setBrush(QColor::fromHsv(int(random.bounded(360)), 200, 200, 160));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(random.bounded(width), random.bounded(height)), random.bounded(width / 4),
                          random.bounded(height / 4));
        }
        // The painter must let go of the image before its pixels are written directly through
        // scanLine().
        p.end();
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // Gives -12 to 11, the same for all three channels, so the grain is in brightness
                // and not in colour; qBound keeps 250 + 11 at 255 and 5 - 12 at 0.
                const int grain = int(random.bounded(24)) - 12;
                const QRgb c = line[x];
                line[x] = qRgb(qBound(0, qRed(c) + grain, 255), qBound(0, qGreen(c) + grain, 255),
                               qBound(0, qBlue(c) + grain, 255));
            }
        }
        // Numbers are padded to four digits, photo0000.jpg first. A failed write ends the run and
        // leaves the earlier pictures in place.
        if (!image.save(dir + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')), "JPG", 90))
            return 1;
    }
    return 0;
}

int fullDecode(const QString &dir)
{
    // Listed before the timer starts, so the time covers reading, decoding and scaling.
    const QStringList pictures = QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    QElapsedTimer timer;
    timer.start();
    for (const QString &name : pictures) {
        const QImage whole(dir + QLatin1Char('/') + name);
        // A picture that could not be read is a null image and stays null when scaled, so one bad
        // file ends the run without a time. 4000 x 3000 becomes 124 x 93.
        if (whole.scaled(124, 124, Qt::KeepAspectRatio, Qt::FastTransformation).isNull())
            return 1;
    }
    QTextStream(stdout) << timer.nsecsElapsed() / 1e9 << '\n';
    return 0;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's name counts too: six is the name, the mode and four values.
    if (args.size() == 6 && args.at(1) == QLatin1String("pictures"))
        return writePictures(args.at(2), args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("fulldecode"))
        return fullDecode(args.at(2));
    QTextStream(stderr) << "usage: see the head of benchtool.cpp\n";
    return 2;
}
