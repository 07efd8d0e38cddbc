// SPDX-License-Identifier: GPL-3.0-or-later
#include "configurable.h"

Configurable::~Configurable() = default;

void Configurable::configChanged(Configuration *)
{
}
