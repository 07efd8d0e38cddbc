// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGURABLE_H
#define CONFIGURABLE_H

class Configuration;

// Where the configuration dialog hands its edited copy of a profile when the user applies it.
class Configurable
{
public:
    virtual ~Configurable();
    virtual void configChanged(Configuration *conf);
};

#endif
