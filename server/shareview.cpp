// SPDX-License-Identifier: GPL-3.0-or-later
#include "shareview.h"

#include <algorithm>

ShareView::ShareView(Options options, const PrivateFiles &privateFiles)
    : options(options)
    , privates(privateFiles)
{
}

ShareView ShareView::listingPage(bool showFolders, const PrivateFiles &privateFiles)
{
    return ShareView(showFolders ? HiddenEntries | Folders : Options(HiddenEntries), privateFiles);
}

ShareView ShareView::propFind(bool showFolders, const PrivateFiles &privateFiles)
{
    return ShareView(showFolders ? Options(Folders) : Options(), privateFiles);
}

ShareView ShareView::clientListing(bool showFolders, const PrivateFiles &privateFiles)
{
    return ShareView(showFolders ? HiddenEntries | Folders : HiddenEntries, privateFiles);
}

QFileInfoList ShareView::entries(const QString &path, QDir::SortFlags order) const
{
    QDir::Filters filters = QDir::Files | QDir::Readable | QDir::NoDotAndDotDot;
    if (showsFolders())
        filters |= QDir::Dirs;
    if (showsHidden())
        filters |= QDir::Hidden;
    QFileInfoList shown = QDir(path).entryInfoList(filters, order);
    shown.erase(std::remove_if(shown.begin(), shown.end(), [this](const QFileInfo &entry) { return privates.hides(entry); }),
                shown.end());
    return shown;
}
