// SPDX-License-Identifier: GPL-3.0-or-later
#include "servercontext.h"

// Holds the profile pointer and the share the accessors hand out, and refreshes the private files
// with the profile given at each call.
ServerContext::ServerContext(Configuration *profile, QObject *parent)
    : QObject(parent)
    , conf(profile)
{
}

void ServerContext::setShare(const QFileInfo &shared, bool single)
{
    content = shared;
    singleFile = single;
}

const PrivateFiles &ServerContext::privateFiles(const Configuration *profile)
{
    resolvedPrivateFiles.refresh(profile);
    return resolvedPrivateFiles;
}
