// SPDX-License-Identifier: GPL-3.0-or-later
#include "secrets.h"

#include "config/passwordhash.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace Secrets {

namespace {

// Reads passwords and user lists for the command line, from files or from the terminal.
// readPassword() chooses between readPasswordFile() and askPassword(), which calls readHidden()
// once for each entry; readUsers() parses a file of users by itself. Results go out through the
// pointer argument, while the returned CommandFailure tells how it went, an empty one meaning
// success. Each path strips line ends here, so a file written with CR LF gives the same password
// as one with LF.
QString withoutLineEnd(QString line)
{
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Reads one line from the terminal with its echo off, and puts the echo back as it was.
bool readHidden(const char *prompt, QString *line)
{
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return false;
    // The change is made on a copy, as `saved` must stay untouched to restore the terminal
    // afterwards.
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still shows the newline of the Enter key with ECHO off, so the next prompt starts on
    // a line of its own.
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed or lost.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
        return false;
    // The prompt goes to standard error, so it stays out of standard output when that is
    // redirected.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    QByteArray bytes;
    char c = 0;
    // Reading byte by byte without a buffer takes nothing beyond the newline, which leaves later
    // input to the next call. End of input or a read error ends the line too.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        bytes.append(c);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    *line = withoutLineEnd(QString::fromLocal8Bit(bytes));
    return true;
}

// The first line of the file `path`, without its line end; it must not be empty.
CommandFailure readPasswordFile(const QString &path, QString *password)
{
    const QString option = QStringLiteral("--password-file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CommandFailure::cannotServe(QStringLiteral("%1 %2: cannot read the file: %3.")
                                               .arg(option, path, file.errorString()));
    *password = withoutLineEnd(QString::fromUtf8(file.readLine()));
    if (password->isEmpty())
        return CommandFailure::cannotServe(
            QStringLiteral("%1 %2: the first line holds no password.").arg(option, path));
    return {};
}

// Asks twice, so a typing slip without echo is caught before it becomes the password.
CommandFailure askPassword(const QString &option, QString *password)
{
    // Checked first, so that a run without a terminal gets a message naming --password-file
    // instead of a failure from readHidden().
    if (!::isatty(STDIN_FILENO))
        return CommandFailure::usage(
            QStringLiteral("%1: no terminal to ask the password on; give it with --password-file FILE.").arg(option));
    QString again;
    if (!readHidden("Password: ", password) || !readHidden("Password again: ", &again))
        return CommandFailure::usage(QStringLiteral("%1: the terminal cannot hide the password.").arg(option));
    // Two empty entries are equal, so the comparison below would let them pass.
    if (password->isEmpty())
        return CommandFailure::usage(QStringLiteral("%1: the password is empty.").arg(option));
    if (*password != again)
        return CommandFailure::usage(QStringLiteral("%1: the two passwords differ.").arg(option));
    return {};
}

}

// A given --password-file wins and nothing is asked; `option` serves just the messages of the
// terminal path.
CommandFailure readPassword(const QCommandLineParser &options, const QString &option, QString *password)
{
    const QString file = QStringLiteral("password-file");
    return options.isSet(file) ? readPasswordFile(options.value(file), password)
                               : askPassword(option, password);
}

CommandFailure readUsers(const QString &path, QStringList *users)
{
    const QString option = QStringLiteral("--basic-users");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return CommandFailure::cannotServe(
            QStringLiteral("%1 %2: cannot read the file: %3.").arg(option, path, file.errorString()));
    // Entries are added as they are read, so after a failure further down the list may hold the
    // first part of the file. Use it only on success.
    users->clear();
    QSet<QString> names;
    int number = 0;
    while (!file.atEnd()) {
        // Blank lines and comments count too, so the number in a message matches the one an editor
        // shows.
        ++number;
        const QString line = withoutLineEnd(QString::fromUtf8(file.readLine()));
        // A "#" counts only in the first column, and trimming serves this test alone: spaces in a
        // user line stay part of the name or password.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first colon divides the line, so a password may hold colons: "anna:a:b" is the user
        // "anna" with "a:b". Position 0 means an empty name, the last position an empty password,
        // and -1 no colon.
        const int colon = line.indexOf(QLatin1Char(':'));
        // Line numbers only: the line itself holds a password.
        if (colon <= 0 || colon == line.size() - 1)
            return CommandFailure::cannotServe(
                QStringLiteral("%1 %2: line %3 is not user:password.").arg(option, path).arg(number));
        const QString name = line.left(colon);
        // Names are compared exactly, so "Anna" and "anna" are two users.
        if (names.contains(name))
            return CommandFailure::cannotServe(
                QStringLiteral("%1 %2: line %3 names the user %4 again.").arg(option, path).arg(number).arg(name));
        names.insert(name);
        users->append(name + QLatin1Char(':') + PasswordHash::fromPrintable(line.mid(colon + 1)));
    }
    // A file of nothing but comments and blank lines ends here, instead of giving a protection
    // that no user could pass.
    if (users->isEmpty())
        return CommandFailure::cannotServe(QStringLiteral("%1 %2: the file names no user.").arg(option, path));
    return {};
}

}
