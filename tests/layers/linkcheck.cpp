// SPDX-License-Identifier: GPL-3.0-or-later
// Linked with every object of one layer's library and nothing above it: a call into a higher
// layer leaves a symbol undefined and the link fails.
int main()
{
    return 0;
}
