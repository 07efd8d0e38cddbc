// SPDX-License-Identifier: GPL-3.0-or-later
// The profile layer with a widget in it: the core knows no QtWidgets.
#include <QtWidgets/QLabel>
#include <QDialog>
