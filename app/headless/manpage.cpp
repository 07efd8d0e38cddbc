// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the manual page of tarvolin-serve to standard output, from the table its --help uses.
#include "serveoptions.h"

#include <cstdio>

int main()
{
    const QByteArray page = ServeOptions::manualPage();
    return std::fwrite(page.constData(), 1, size_t(page.size()), stdout) == size_t(page.size()) ? 0 : 1;
}
