// SPDX-License-Identifier: GPL-3.0-or-later
#include "serveoptions.h"

#include <QCommandLineParser>
#include <QHash>
#include <QStringList>

namespace ServeOptions {

namespace {

// Keeps the command line of tarvolin-serve in one place and derives three things from it: the
// options of the Qt parser, the help text and the manual page. table() describes the options,
// shortNames() adds their letters, and groups() sets the order and headings in which helpText()
// and manualPage() look them up by name. addTo() registers straight from table(), without the
// groups. The texts are stored plain; wrapped() lays them out for the terminal and roff() escapes
// them for troff. The tables are built at first use and not changed afterwards, so the functions
// can be called in any order.
constexpr int HelpWidth = 79;
// Descriptions start after this many columns, which leaves 79 - 30 = 49 for their text.
constexpr int HelpTextColumn = 30;

// The parser, the help and the manual page all take their description from here, so a default
// reads the same in each. The full stop is added here, so defaultText is stored without one: "off"
// becomes " Default: off." after the description.
QString describe(const Option &option)
{
    if (option.defaultText.isEmpty())
        return option.description;
    return option.description + QStringLiteral(" Default: ") + option.defaultText + QLatin1Char('.');
}

// Text as troff reads it: backslashes, hyphens and a leading dot or quote would be commands.
QString roff(const QString &text)
{
    QString escaped = text;
    // Backslashes go first. The other way round, the backslash just put before a hyphen would be
    // escaped as well, and "-" would end as "\e-" instead of "\-".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\e")).replace(QLatin1Char('-'), QLatin1String("\\-"));
    QStringList lines = escaped.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // "\&" prints nothing but takes the first place on the line, so troff no longer sees a
        // request there. This is done for each line, since a request can start after any newline.
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QLatin1String("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

// "-p, --port PORT": the short forms first, as people know them from other commands.
QString optionHead(const Option &option)
{
    QStringList names;
    // The letters keep the order of shortNames(), so "address" gives "-b, -a, --address ADDRESS".
    for (const QString &letter : shortNames(option.name))
        names << QLatin1Char('-') + letter;
    names << QStringLiteral("--") + option.name;
    QString head = names.join(QLatin1String(", "));
    if (!option.valueName.isEmpty())
        head += QLatin1Char(' ') + option.valueName;
    return head;
}

// `text` broken into lines of at most HelpWidth columns, each after `indent` spaces; the first
// line's indent is left to the caller.
QString wrapped(const QString &text, int indent)
{
    // Starting with one empty line keeps last() valid from the first word on, and makes an empty
    // text give an empty string.
    QStringList lines{QString()};
    // Splitting at blanks and dropping empty parts turns a run of blanks into one. A newline is
    // not a place to break, so callers split such texts into lines beforehand.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word. With an indent of 30 and 44 characters on the line,
        // a word of 4 still fits (30 + 44 + 1 + 4 = 79), while one of 5 starts a new line. A word
        // too long for any line is not cut; it stands alone and runs over the width.
        if (!lines.last().isEmpty() && indent + lines.last().size() + 1 + word.size() > HelpWidth)
            lines << QString();
        if (!lines.last().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    // The indent comes with the line break, so it goes before each line but the first.
    return lines.join(QLatin1Char('\n') + QString(indent, QLatin1Char(' ')));
}

// The pointer leads into the static table, so it stays valid after the call and must not be
// deleted. It is null for a name the table doesn't hold, which callers have to check before use.
const Option *findOption(const QString &name)
{
    for (const Option &option : table()) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

}

// Gives the one-letter forms without their hyphen, in the order they are shown. A name without an
// entry gives an empty list, so callers loop over the result without a special case. The keys must
// match the long names in table(): a letter under another key would reach neither the parser nor
// the texts.
QStringList shortNames(const QString &name)
{
    static const QHash<QString, QStringList> letters = {
        {QStringLiteral("port"), {QStringLiteral("p")}},
        {QStringLiteral("address"), {QStringLiteral("b"), QStringLiteral("a")}},
        {QStringLiteral("upload"), {QStringLiteral("u")}},
        {QStringLiteral("delete"), {QStringLiteral("d")}},
        {QStringLiteral("quiet"), {QStringLiteral("q")}},
        {QStringLiteral("help"), {QStringLiteral("h")}},
        {QStringLiteral("version"), {QStringLiteral("V")}},
    };
    return letters.value(name);
}

// The order here is the order of the help and the manual page, for the groups and for the options
// in them. Each name has to match one in table(). A new option must be added in both places: with
// an entry in table() alone the parser accepts it, but neither text mentions it, while a name
// found only here is skipped without a message.
const QVector<Group> &groups()
{
    static const QVector<Group> sections = {
        {QStringLiteral("Network"),
         {QStringLiteral("address"), QStringLiteral("port"), QStringLiteral("host"), QStringLiteral("trusted-proxy"),
          QStringLiteral("connections-per-address"), QStringLiteral("limit"), QStringLiteral("grace"),
          QStringLiteral("web")}},
        {QStringLiteral("Access"),
         {QStringLiteral("read-only"), QStringLiteral("upload"), QStringLiteral("no-upload"), QStringLiteral("delete"),
          QStringLiteral("no-delete"), QStringLiteral("no-folders"), QStringLiteral("no-thumbnails"),
          QStringLiteral("password-page"), QStringLiteral("password-file"), QStringLiteral("basic-users"),
          QStringLiteral("hash-password"), QStringLiteral("lifetime")}},
        {QStringLiteral("TLS"), {QStringLiteral("tls"), QStringLiteral("tls-cert"), QStringLiteral("tls-key")}},
        {QStringLiteral("Logging"),
         {QStringLiteral("quiet"), QStringLiteral("log"), QStringLiteral("log-format"), QStringLiteral("verbose"),
          QStringLiteral("qr")}},
        {QStringLiteral("Profile"), {QStringLiteral("profile"), QStringLiteral("save"), QStringLiteral("show-profile")}},
        {QStringLiteral("General"), {QStringLiteral("help"), QStringLiteral("version")}},
    };
    return sections;
}

// Commands are printed as they stand, after two blanks in the help and in a no-fill block on the
// manual page, and are not wrapped. Keep them short enough for one terminal line. The meanings are
// ordinary text and are wrapped or filled.
const QVector<Example> &examples()
{
    static const QVector<Example> list = {
        {QStringLiteral("tarvolin-serve ~/Public"),
         QStringLiteral("Share ~/Public read-only on every address of this machine, port 8080, and print a line "
                        "for each request.")},
        {QStringLiteral("tarvolin-serve -b localhost -p 8000 --qr ~/Public"),
         QStringLiteral("Only for this machine, on port 8000, with a QR code of the address.")},
        {QStringLiteral("tarvolin-serve -u -d --password-file ~/.pw --tls ~/Drop"),
         QStringLiteral("Let those who know the password of ~/.pw upload and delete, over HTTPS with your own key "
                        "pair; the start prints its fingerprint.")},
        {QStringLiteral("tarvolin-serve --basic-users users.txt --log access.log -q ~/Public"),
         QStringLiteral("HTTP Basic users from user:password lines, the requests logged to a file only.")},
        {QStringLiteral("tarvolin-serve --password-page --save ~/Public"),
         QStringLiteral("Ask for the password once and keep it, hashed, in the profile for the next runs.")},
        {QStringLiteral("tarvolin-serve --show-profile"), QStringLiteral("Print the settings of the global profile.")},
    };
    return list;
}

// Each entry holds the long name without hyphens, the name of its value, the description and the
// default. An empty value name makes the option a plain switch, and an empty default leaves out
// the "Default:" sentence. Write the texts without troff escapes, because the same strings go to
// the terminal; roff() adds the escapes for the manual page. Changing a long name means changing
// it in groups() and shortNames() as well, and wherever the parser is asked for it by name.
const QVector<Option> &table()
{
    static const QVector<Option> options = {
        {QStringLiteral("profile"), QStringLiteral("NAME"),
         QStringLiteral("Serve with the profile NAME, stored as NAME.cnf in the data directory; with --save a "
                        "missing one is made as a copy of the global profile."),
         QStringLiteral("the global profile, Global.conf")},
        {QStringLiteral("show-profile"), QString(),
         QStringLiteral("Print the settings of a profile in plain words and end: of NAME when a NAME follows, "
                        "else of the --profile or the global one, with the changes the other options make. "
                        "Never prints a password or its hash, only whether one is set."),
         QString()},
        {QStringLiteral("save"), QString(),
         QStringLiteral("Write the settings of this run into the profile file, passwords in hash form. Without "
                        "it the options change the profile for this run only."),
         QStringLiteral("off")},
        {QStringLiteral("address"), QStringLiteral("ADDRESS"),
         QStringLiteral("Listen on this IPv4 or IPv6 address, or on \"localhost\" (127.0.0.1 and ::1). Give it "
                        "again for more addresses."),
         QStringLiteral("every IPv4 and IPv6 address of this machine")},
        {QStringLiteral("host"), QStringLiteral("NAME"),
         QStringLiteral("Answer requests for the host name NAME too (a reverse proxy's public name, a dynamic "
                        "DNS name). Any other name gets \"421 Misdirected Request\", so that no other site "
                        "can point its name at this machine and act as the server's own pages. Give it again "
                        "for more names."),
         QStringLiteral("addresses, localhost and this machine's host names, also under .local")},
        {QStringLiteral("trusted-proxy"), QStringLiteral("ADDRESS"),
         QStringLiteral("Take the client's address from the X-Forwarded-For field of requests that come from the "
                        "reverse proxy at this IPv4 or IPv6 address, for the wait after failed logins and the "
                        "limits per address; the proxy's own connections are not limited. Give it again for more "
                        "proxies."),
         QStringLiteral("none: every client is the address it connects from")},
        {QStringLiteral("connections-per-address"), QStringLiteral("N"),
         QStringLiteral("Let one client address hold at most N open connections at once, so that slow clients of "
                        "one address cannot take the connections of everybody else; 0 means no limit. A "
                        "--trusted-proxy has none."),
         QStringLiteral("64")},
        {QStringLiteral("port"), QStringLiteral("PORT"),
         QStringLiteral("Listen on this port, 1 to 65535; 0 picks a free one."),
         QStringLiteral("the profile's port, 8080 in a new profile")},
        {QStringLiteral("read-only"), QString(),
         QStringLiteral("Refuse uploads, new folders and deleting, in the pages and over WebDAV."),
         QStringLiteral("the profile's rights; read-only while there is no profile file")},
        {QStringLiteral("upload"), QString(), QStringLiteral("Allow uploading files and making folders."),
         QStringLiteral("as --read-only says")},
        {QStringLiteral("no-upload"), QString(), QStringLiteral("Refuse uploading files and making folders."),
         QStringLiteral("as --read-only says")},
        {QStringLiteral("delete"), QString(), QStringLiteral("Allow deleting files and folders."),
         QStringLiteral("as --read-only says")},
        {QStringLiteral("no-delete"), QString(), QStringLiteral("Refuse deleting files and folders."),
         QStringLiteral("as --read-only says")},
        {QStringLiteral("no-folders"), QString(),
         QStringLiteral("Share only the files at the top of the folder: its sub-folders and what they hold are "
                        "neither listed, searched nor reached."),
         QStringLiteral("the profile's, shown in a new profile")},
        {QStringLiteral("no-thumbnails"), QString(),
         QStringLiteral("List pictures with an icon instead of a thumbnail."),
         QStringLiteral("the profile's, thumbnails in a new profile")},
        {QStringLiteral("password-page"), QString(),
         QStringLiteral("Ask for a password on a login page; a browser stays logged in by a session cookie. "
                        "The password comes from --password-file, else it is asked on the terminal without "
                        "echo; it is never taken from the command line, where others can see it."),
         QStringLiteral("the profile's protection, none in a new profile")},
        {QStringLiteral("password-file"), QStringLiteral("FILE"),
         QStringLiteral("Read the password of --password-page (which it implies) or --hash-password from the "
                        "first line of FILE."),
         QString()},
        {QStringLiteral("basic-users"), QStringLiteral("FILE"),
         QStringLiteral("Ask for HTTP Basic authentication against the users of FILE: one user:password or "
                        "user:hash line each, the hash as --hash-password prints it; blank lines and lines "
                        "starting with # are skipped."),
         QStringLiteral("the profile's protection, none in a new profile")},
        {QStringLiteral("hash-password"), QString(),
         QStringLiteral("Print the hash form of a password (from --password-file, else asked on the terminal) "
                        "for a user:hash line of --basic-users, and end."),
         QString()},
        {QStringLiteral("tls"), QString(),
         QStringLiteral("Serve HTTPS with your own key pair, ~/.tarvolin/server.key and server.crt, made at "
                        "first use when missing: an ECDSA P-256 key and a certificate for this machine's names "
                        "and the addresses listened on. The certificate's SHA-256 fingerprint is printed at start, "
                        "for clients to check."),
         QStringLiteral("the profile's, plain HTTP in a new profile")},
        {QStringLiteral("tls-cert"), QStringLiteral("FILE"),
         QStringLiteral("Serve HTTPS with this PEM certificate; needs --tls-key."), QString()},
        {QStringLiteral("tls-key"), QStringLiteral("FILE"),
         QStringLiteral("Serve HTTPS with this PEM private key, without pass phrase; needs --tls-cert."), QString()},
        {QStringLiteral("lifetime"), QStringLiteral("SECONDS"),
         QStringLiteral("End a login session after this many seconds without a request, 1 or more."),
         QStringLiteral("the profile's, 600 in a new profile")},
        {QStringLiteral("limit"), QStringLiteral("KB"),
         QStringLiteral("Stop serving (exit status 3) once this many kilobytes of 1024 bytes went in and out; "
                        "0 means no limit."),
         QStringLiteral("the profile's, no limit in a new profile")},
        {QStringLiteral("grace"), QStringLiteral("SECONDS"),
         QStringLiteral("On SIGINT or SIGTERM, take no more connections or requests and let the transfers under "
                        "way finish for at most SECONDS, 0 to 86400, before they are cut; a second signal cuts "
                        "them at once."),
         QStringLiteral("30")},
        {QStringLiteral("quiet"), QString(),
         QStringLiteral("Print no line for each request on standard output; a --log FILE still gets them."),
         QStringLiteral("a line for each request")},
        {QStringLiteral("log"), QStringLiteral("FILE"),
         QStringLiteral("Append a line for every answered request to FILE instead of printing it, or print it "
                        "when FILE is -, in the common log format: client, time, request line, status, body bytes "
                        "sent. No query, password, cookie or credentials is ever written."),
         QStringLiteral("printed on standard output, unless --quiet")},
        {QStringLiteral("log-format"), QStringLiteral("FORMAT"),
         QStringLiteral("The format of the --log lines: common, or combined, which adds the Referer and the "
                        "User-Agent each request sent."),
         QStringLiteral("common")},
        {QStringLiteral("verbose"), QString(),
         QStringLiteral("Print a line for every request: client, method and path."), QStringLiteral("off")},
        {QStringLiteral("web"), QStringLiteral("PAGE"),
         QStringLiteral("Which page a browser gets at the share's address: \"classic\", the listing page, or "
                        "\"modern\", the web app (\"/_/\"), to which \"/\" then leads on. Both are served either way."),
         QStringLiteral("classic")},
        {QStringLiteral("qr"), QString(),
         QStringLiteral("Draw a QR code of the first URL in the terminal, for a phone's camera."),
         QStringLiteral("off")},
        {QStringLiteral("version"), QString(), QStringLiteral("Print the version and end."), QString()},
        {QStringLiteral("help"), QString(), QStringLiteral("Print this help and end."), QString()},
    };
    return options;
}

// One paragraph without newlines, since wrapped() for the help and troff for the manual page
// choose the line breaks themselves.
QString summary()
{
    return QStringLiteral(
        "Shares the folder or file PATH over HTTP or HTTPS with browsers, WebDAV clients and the Java "
        "client, until it gets SIGINT or SIGTERM (after which the transfers under way finish, see --grace). "
        "It prints every URL it serves, its protections and "
        "rights, and where its profile came from. The options change the profile for this run only, "
        "unless --save is given.");
}

// One status for each line: the number, two blanks, then the meaning. Both readers split at the
// newlines, and manualPage() also cuts at the first pair of blanks, so a meaning must stay on one
// line and the two blanks must follow the number.
QString exitStatuses()
{
    return QStringLiteral(
        "0  stopped by SIGINT or SIGTERM, or done (--help, --version, --show-profile, --hash-password)\n"
        "1  bad usage: an unknown option, a bad value or options that exclude each other\n"
        "2  cannot serve: PATH, the profile, a given file or key pair cannot be read, or an address "
        "cannot be listened on\n"
        "3  the traffic limit was reached");
}

// Each newline starts a new paragraph on the manual page. The help text leaves these paragraphs
// out and points to the manual page instead.
QString files()
{
    return QStringLiteral(
        "~/.tarvolin/Global.conf and ~/.tarvolin/NAME.cnf: the profiles, readable by their owner only.\n"
        "~/.tarvolin/server.key and ~/.tarvolin/server.crt: your own key pair for --tls, the key readable by "
        "you only.\n"
        "The install directory holds img/ (the pictures of the pages and the Java client) and lang/ (the "
        "login page and the help pages): /usr/share/tarvolin/ in a package. It is share/tarvolin/ beside "
        "the program's bin/, else the folder above bin/ or the program's own folder when that holds "
        "lang/C/, else the directory the program was built to be installed in; the environment variable "
        "TARVOLIN_RESDIR names another.");
}

// Has to run before the parser processes the arguments, as the parser reports options it doesn't
// know as errors.
void addTo(QCommandLineParser &parser)
{
    for (const Option &option : table()) {
        // shortNames() returns its own list, so appending the long name leaves the stored letters
        // alone. All names belong to one option, so after "-p 8000" the parser also answers for
        // "port".
        const QStringList names = shortNames(option.name) << option.name;
        // The value name decides how the parser reads the arguments: with one, the option takes a
        // value, and without one it is a switch that takes none.
        if (option.valueName.isEmpty())
            parser.addOption(QCommandLineOption(names, describe(option)));
        else
            parser.addOption(QCommandLineOption(names, describe(option), option.valueName));
    }
    // This only describes PATH in the parser's own usage text. Qt doesn't check that one is given,
    // or how many, so that is left to the caller.
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("The folder or file to share (with --show-profile: the profile NAME)."),
                                 QStringLiteral("PATH"));
}

// Each part supplies its own first indent and lets wrapped() indent the lines that follow, so the
// indent passed to wrapped() has to fit the blanks written before it.
QString helpText()
{
    QString help = QStringLiteral("Usage: tarvolin-serve [OPTION]... PATH\n"
                                  "       tarvolin-serve --show-profile [OPTION]... [NAME]\n")
        + wrapped(summary(), 0) + QLatin1Char('\n');
    for (const Group &group : groups()) {
        help += QLatin1Char('\n') + group.title + QStringLiteral(":\n");
        for (const QString &name : group.options) {
            const Option *option = findOption(name);
            if (!option)
                continue;
            const QString head = QStringLiteral("  ") + optionHead(*option);
            // The head shares a line with the description if at least two blanks remain between
            // them. "  -p, --port PORT" has 17 characters and is padded to 30. "
            // --connections-per-address N" has 29, and 29 + 2 is over 30, so it gets a line of its
            // own and the description starts below it, at the same column.
            help += head.size() + 2 <= HelpTextColumn
                ? head.leftJustified(HelpTextColumn)
                : head + QLatin1Char('\n') + QString(HelpTextColumn, QLatin1Char(' '));
            help += wrapped(describe(*option), HelpTextColumn) + QLatin1Char('\n');
        }
    }
    help += QStringLiteral("\nExamples:\n");
    // The 6 matches the six blanks written after the newline, which lines up the first line of a
    // meaning with the rest.
    for (const Example &example : examples())
        help += QStringLiteral("  ") + example.command + QStringLiteral("\n      ") + wrapped(example.meaning, 6)
            + QLatin1Char('\n');
    help += QStringLiteral("\nExit status:\n");
    // Split first, because wrapped() doesn't break at newlines and would count two statuses as one
    // line.
    for (const QString &line : exitStatuses().split(QLatin1Char('\n')))
        help += QStringLiteral("  ") + wrapped(line, 5) + QLatin1Char('\n');
    help += QStringLiteral("\nThe manual page, man tarvolin-serve, tells where the files are kept.\n");
    return help;
}

// Builds the page as a list of troff lines, joined at the end. Requests and font codes are written
// here directly, while the shared texts pass through roff(). The two must not be mixed: roff() on
// a line with a request would make its leading dot print as text, and a shared text without roff()
// could be read as commands.
QByteArray manualPage()
{
    // TARVOLIN_VERSION is joined to the string literals around it, so the build has to define it
    // as a quoted string. These lines are already troff, which is why their hyphens are escaped by
    // hand.
    QStringList page{
        QStringLiteral(".TH TARVOLIN-SERVE 1 \"\" \"Tarvolin " TARVOLIN_VERSION "\" \"User Commands\""),
        QStringLiteral(".SH NAME"),
        QStringLiteral("tarvolin\\-serve \\- share a folder or a file over HTTP and HTTPS"),
        QStringLiteral(".SH SYNOPSIS"),
        QStringLiteral(".B tarvolin\\-serve"),
        QStringLiteral("[\\fIOPTION\\fR]... \\fIPATH\\fR"),
        QStringLiteral(".br"),
        QStringLiteral(".B tarvolin\\-serve \\-\\-show\\-profile"),
        QStringLiteral("[\\fIOPTION\\fR]... [\\fINAME\\fR]"),
        QStringLiteral(".SH DESCRIPTION"),
        roff(summary()),
        QStringLiteral(".SH OPTIONS"),
    };
    for (const Group &group : groups()) {
        // The title goes in without roff(), so a group title has to be plain words without
        // backslashes or hyphens.
        page << QStringLiteral(".SS ") + group.title;
        for (const QString &name : group.options) {
            const Option *option = findOption(name);
            if (!option)
                continue;
            QStringList names;
            for (const QString &letter : shortNames(option->name))
                names << QStringLiteral("\\fB") + roff(QLatin1Char('-') + letter) + QStringLiteral("\\fR");
            // The name is escaped before the font codes go around it. Afterwards, roff() would
            // turn the backslash of "\fB" into "\e" and the code would be printed.
            names << QStringLiteral("\\fB") + roff(QStringLiteral("--") + option->name) + QStringLiteral("\\fR");
            QString head = names.join(QLatin1String(", "));
            if (!option->valueName.isEmpty())
                head += QStringLiteral(" \\fI") + roff(option->valueName) + QStringLiteral("\\fR");
            // .TP takes the next line as the tag and what follows as its indented text, so the
            // head must be exactly one line and come right after it.
            page << QStringLiteral(".TP") << head << roff(describe(*option));
        }
    }
    page << QStringLiteral(".SH EXAMPLES");
    for (const Example &example : examples()) {
        // .nf stops troff from filling lines, so the command keeps its form, and .fi turns filling
        // on again. .RS and .RE indent the block; each pair must stay complete, or the rest of the
        // page would keep the setting.
        page << QStringLiteral(".PP") << roff(example.meaning) << QStringLiteral(".PP") << QStringLiteral(".RS")
             << QStringLiteral(".nf") << QStringLiteral("\\fB") + roff(example.command) + QStringLiteral("\\fR")
             << QStringLiteral(".fi") << QStringLiteral(".RE");
    }
    page << QStringLiteral(".SH EXIT STATUS");
    for (const QString &line : exitStatuses().split(QLatin1Char('\n'))) {
        // The number before the two blanks becomes the tag and the rest its text: "3  the traffic
        // limit was reached" gives a gap of 1, the tag "3" and the text from position 3.
        const int gap = line.indexOf(QLatin1String("  "));
        page << QStringLiteral(".TP") << roff(line.left(gap)) << roff(line.mid(gap + 2));
    }
    // The variables are written here and not in a shared function, as the help text has no such
    // section. Requests stay raw and just the sentences pass through roff().
    page << QStringLiteral(".SH ENVIRONMENT") << QStringLiteral(".TP") << QStringLiteral(".B TARVOLIN_RESDIR")
         << roff(QStringLiteral("The folder holding img/ and lang/, instead of the install directory (see FILES)."))
         << QStringLiteral(".TP") << QStringLiteral(".B HOME")
         << roff(QStringLiteral("The home folder, which holds the data directory ~/.tarvolin/ and the thumbnail cache ~/.thumbnails/."));
    page << QStringLiteral(".SH FILES");
    // The lines are not wrapped here, because troff fills each paragraph to the width of the
    // reader's terminal.
    for (const QString &line : files().split(QLatin1Char('\n')))
        page << QStringLiteral(".PP") << roff(line);
    // .BR sets its arguments in bold and roman by turns and joins them without a blank, so
    // "tarvolin (1)," prints the name in bold directly followed by "(1),".
    page << QStringLiteral(".SH SEE ALSO") << QStringLiteral(".BR tarvolin (1),")
         << QStringLiteral(".BR systemctl (1),") << QStringLiteral(".BR systemd.exec (5)");
    // The page ends with a newline, so that its last request is a complete line, and is returned
    // as UTF-8 bytes ready to be written out.
    return (page.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

}
