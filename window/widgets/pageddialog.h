// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PAGEDDIALOG_H
#define PAGEDDIALOG_H

#include <QDialog>

class ConfigPage;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The frame the settings dialogs share: an icon list on the left, the pages beside it, Apply
// (shown only while there is something to apply) and a closing button below, all in a scroll
// area so a small screen still reaches every control.
class PagedDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PagedDialog(QWidget *parent);

public slots:
    // Every page's change lands here; the dialog decides whether Apply shows.
    virtual void configChanged() = 0;
    virtual void apply() = 0;

protected:
    // The icon list's width, fixed so the pages get the room.
    static constexpr int ListWidth = 82;

    // `text` is already translated in the dialog's own context.
    void addPage(ConfigPage *page, const QString &text, const QString &icon);
    // Lays out list, pages and buttons once all pages are added.
    void buildFrame(QPushButton *closeButton);

    QPushButton *applyButton;
    QListWidget *contentsWidget;
    QStackedWidget *pagesWidget;
    QWidget *frame = nullptr;

    void showEvent(QShowEvent *event) override;

private:
    void growToFrame();

    QScrollArea *scrollArea = nullptr;
};

#endif
