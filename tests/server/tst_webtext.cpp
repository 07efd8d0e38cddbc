// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/webtext.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

// The escaping and percent-encoding of pages are built by hand for speed; Qt's own functions,
// which pages used before, are the reference for every byte.
class WebTextTest : public QObject
{
    Q_OBJECT
private slots:
    void sameBytesAsQt_data();
    void sameBytesAsQt();
    void appendsToWhatIsThere();
};

void WebTextTest::sameBytesAsQt_data()
{
    QTest::addColumn<QString>("text");
    QString everyCharacter;
    // Runs from U+0001 to U+024F, so the row holds the control characters and ASCII, which take
    // one byte in UTF-8, and letters that take two.
    for (int c = 1; c < 0x250; ++c)
        everyCharacter.append(QChar(c));
    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << QStringLiteral("file-00001.txt");
    QTest::newRow("special only") << QStringLiteral("&<>\"'");
    QTest::newRow("special at both ends") << QStringLiteral("<a b&c\">");
    QTest::newRow("every character up to U+024F") << everyCharacter;
    // 0xD800 lands between two spaces and 0xDC00 after the "x", so neither half finds its partner,
    // while U+1F600 is a proper pair.
    QTest::newRow("beyond the basic plane and a lone surrogate")
        << QStringLiteral("\U0001F600 %1 x").arg(QChar(0xd800)) + QChar(0xdc00);
    // The fixed seed gives the same 4000 characters in every run, so a failure can be repeated.
    QRandomGenerator random(20);
    QString noise;
    for (int i = 0; i < 4000; ++i)
        noise.append(QChar(ushort(random.bounded(1, 0x3000))));
    QTest::newRow("random") << noise;
}

void WebTextTest::sameBytesAsQt()
{
    QFETCH(QString, text);
    QCOMPARE(WebText::escaped(text), text.toHtmlEscaped().toUtf8());
    // The slash is excluded from encoding, so a path keeps its separators.
    QCOMPARE(WebText::percentEncoded(text), QUrl::toPercentEncoding(text, "/"));
}

void WebTextTest::appendsToWhatIsThere()
{
    QByteArray page = "<a href=\"";
    // The input is UTF-8 bytes: C3 A9 becomes %C3%A9.
    WebText::appendPercentEncoded(&page, "/x y/\xc3\xa9");
    page.append("\">");
    WebText::appendEscaped(&page, "a<b");
    QCOMPARE(page, QByteArray("<a href=\"/x%20y/%C3%A9\">a&lt;b"));
}

QTEST_GUILESS_MAIN(WebTextTest)
#include "tst_webtext.moc"
