// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGURABLE_H
#define CONFIGURABLE_H

class Configuration;

// What the configuration dialog tells the object that opened it once a profile changed.
class Configurable
{
public:
    virtual ~Configurable();
    virtual void configChanged(Configuration *conf);
};

#endif
