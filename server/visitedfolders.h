// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VISITEDFOLDERS_H
#define VISITEDFOLDERS_H

#include <QFileInfo>
#include <QSet>
#include <QString>

// The folders a recursive walk has been in, by their canonical path: a link back up the tree
// leads to one of them, and the walk would go round for ever.
class VisitedFolders
{
public:
    // False for a folder the walk has been in already; the folder counts as visited after it.
    bool enter(const QFileInfo &folder)
    {
        const QString canonical = folder.canonicalFilePath();
        if (visited.contains(canonical))
            return false;
        visited.insert(canonical);
        return true;
    }

private:
    QSet<QString> visited;
};

#endif
