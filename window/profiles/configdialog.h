// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGDIALOG_H
#define CONFIGDIALOG_H

#include "window/widgets/pageddialog.h"

#include <memory>

class Configurable;
class Configuration;
class ConfigPageAut;
class QListWidgetItem;

// Edits one profile on a copy: Apply hands the copy to the target (the profile store, which
// writes it), Close ends the dialog.
class ConfigDialog : public PagedDialog
{
    Q_OBJECT
public:
    // `page` -1 opens the page the dialog last showed for this profile in this run.
    ConfigDialog(Configuration *profile, Configurable *target, QWidget *parent = nullptr,
                 int page = -1);
    ~ConfigDialog() override;

    // Runs a dialog for `profile` modally; it is gone when this returns.
    static void edit(Configuration *profile, Configurable *target, QWidget *parent = nullptr,
                     int page = -1);

public slots:
    void changePage(QListWidgetItem *current, QListWidgetItem *previous);
    void configChanged() override;
    void apply() override;
    // Remembers the page and ends the dialog.
    bool close();

public:
    // The working copy the pages edit.
    const Configuration *edited() const { return copy.get(); }

private:
    bool isGlobal;
    Configuration *profile;
    Configurable *target;
    std::unique_ptr<Configuration> copy;
    ConfigPageAut *autPage;
};

#endif
