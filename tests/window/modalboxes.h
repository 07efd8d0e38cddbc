// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MODALBOXES_H
#define MODALBOXES_H

#include <QObject>
#include <QString>
#include <QStringList>

// Answers the modal message boxes that the code under test runs, as a person would: each box,
// when it shows, is recorded and its button with the given text is clicked.
class ModalBoxes : public QObject
{
public:
    // Clicks `buttonText` on the next box; queue several answers for several boxes.
    void answer(const QString &buttonText);
    // The boxes answered so far: window title, text and informative text, joined by "\n".
    const QStringList &seen() const { return shown; }
    // Whether every queued answer was used.
    bool allAnswered() const { return answers.isEmpty(); }

private:
    void watch();

    QStringList answers;
    QStringList shown;
};

#endif
