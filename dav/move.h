// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MOVE_H
#define MOVE_H

#include "dav.h"

// Renames a file or folder to the Destination. An entry there is replaced unless the client
// says "Overwrite: F"; a folder is never moved onto itself or into its own tree.
class Move : public Dav
{
public:
    explicit Move(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

private:
    // `done`, after the locks of a moved source are dropped.
    bool renamed(bool done, const QString &from);
    // Moves `from` over the entry `to`, which goes first; whether it was done.
    static bool replace(const ShareRoot &files, const QString &from, const QString &to);
};

#endif
