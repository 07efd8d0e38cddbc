// SPDX-License-Identifier: GPL-3.0-or-later
#include "shareaddresspanel.h"

#include "web/qrcode.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Large enough for a phone's camera at arm's length, small enough for the window.
constexpr int ModulePixels = 3;

}

// Builds the address panel once and leaves it hidden until setShare gets a URL. setShare keeps
// that URL in shownUrl, which the copy button later puts on the clipboard, so the copied text
// matches the address last given. The fingerprint line is handled apart from the URL and may be
// absent while the code shows.
ShareAddressPanel::ShareAddressPanel(QWidget *parent)
    : QWidget(parent)
    , code(new QLabel)
    , copyButton(new QPushButton(tr("&Copy URL")))
    , fingerprintLabel(new QLabel)
{
    code->setObjectName(QStringLiteral("qrCode"));
    copyButton->setObjectName(QStringLiteral("copyUrlButton"));
    fingerprintLabel->setObjectName(QStringLiteral("fingerprint"));
    fingerprintLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fingerprintLabel->setWordWrap(true);
    connect(copyButton, &QPushButton::clicked, this, &ShareAddressPanel::copy);

    auto *side = new QVBoxLayout;
    side->addWidget(copyButton);
    side->addWidget(fingerprintLabel);
    side->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(code);
    layout->addLayout(side, 1);
    hide();
}

void ShareAddressPanel::setShare(const QString &url, const QString &fingerprint)
{
    // Redraws the code only for a changed URL; the fingerprint and visibility below are set on
    // every call, since they can change while the URL stays the same.
    if (url != shownUrl) {
        shownUrl = url;
        code->setPixmap(QPixmap::fromImage(QrCode::image(url, ModulePixels)));
        code->setToolTip(url);
    }
    fingerprintLabel->setText(fingerprint.isEmpty() ? QString() : tr("Certificate SHA-256 fingerprint:") + QLatin1Char('\n') + fingerprint);
    fingerprintLabel->setVisible(!fingerprint.isEmpty());
    setVisible(!url.isEmpty());
}

void ShareAddressPanel::copy()
{
    QApplication::clipboard()->setText(shownUrl);
}
