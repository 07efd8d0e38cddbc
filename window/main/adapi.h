// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ADAPI_H
#define ADAPI_H

#include <QStringList>
#include <QWidget>

// The banner at the top of the main window, in the shape of an advertising kit's API. This one
// is the program's own: it draws a house banner (the program's name and a tip) and sends
// nothing anywhere. The account numbers are kept so the window's calls stay as a kit wants them.
namespace AdAPI {

struct AdConstants
{
    // How the next banner is chosen: Random picks any tip, Sequential the following one.
    enum AnimationType { Sequential, Random };
};

class AdUserData
{
public:
    enum AdType { AdTypeImage, AdTypeText };

    void setAdSpaceId(int id) { spaceId = id; }
    void setPublisherId(int id) { publisher = id; }
    void setAdType(AdType type) { adType = type; }

    int adSpaceId() const { return spaceId; }
    int publisherId() const { return publisher; }
    AdType type() const { return adType; }

private:
    int spaceId = 0;
    int publisher = 0;
    AdType adType = AdTypeImage;
};

class AdWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AdWidget(QWidget *parent = nullptr);

    void setAnimationType(AdConstants::AnimationType type) { animation = type; }
    // The house banner never asks where the device is, whatever the caller wants.
    void setAutoGPS(bool) {}
    AdUserData *userData() { return &data; }

    // The tip now shown.
    QString currentTip() const;

    QSize sizeHint() const override;

public slots:
    // Shows the next banner; an image banner carries the program's icon.
    void loadNewAd();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QStringList tips;
    int current = 0;
    AdConstants::AnimationType animation = AdConstants::Sequential;
    AdUserData data;
};

}

#endif
