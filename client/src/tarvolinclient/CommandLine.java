// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.security.GeneralSecurityException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** The client without a window: one command from the arguments, its result on the standard output. */
final class CommandLine {
    static final int OK = 0;
    static final int FAILED = 1;
    static final int USAGE = 2;

    private static final List<String> PARAMETERS = Arrays.asList("URL", "Cookie", "Path", "Aut", "Token");
    private static final Map<String, Integer> COMMANDS = new HashMap<>();

    static {
        COMMANDS.put("--list", 1);
        COMMANDS.put("--search", 2);
        COMMANDS.put("--info", 1);
        COMMANDS.put("--get", 2);
        COMMANDS.put("--put", 2);
        COMMANDS.put("--mkdir", 1);
        COMMANDS.put("--delete", 1);
        COMMANDS.put("--copy", 2);
        COMMANDS.put("--move", 2);
        COMMANDS.put("--previews", 1);
    }

    static final String HELP = String.join("\n",
            "Tarvolin file manager client.",
            "",
            "Without a command it opens its window. With one it runs it and ends:",
            "  java -jar TarvolinClient.jar URL=http://HOST:PORT/ [Cookie=N] [Aut=USER:PASSWORD | Token=T] [OPTIONS] COMMAND",
            "",
            "Start parameters (as the server's launch page passes them):",
            "  URL=ADDRESS        the server, http:// or https://",
            "  Cookie=N           the browser's session number; needed with a password page and with Token",
            "  Aut=USER:PASSWORD  HTTP Basic credentials; other users of this machine can see arguments,",
            "                     so the environment variable TARVOLIN_AUT may hold them instead",
            "  Token=T            the session's token from the server's launch page, in place of Aut;",
            "                     it lapses ten minutes after its last use or with the session",
            "  Path=FOLDER        the folder the window opens",
            "",
            "Commands (remote paths start with /):",
            "  --list FOLDER                  one line per entry: kind (d/f), size, time (seconds), path, preview",
            "  --search FOLDER PATTERN        the files whose name holds the wildcard PATTERN (* ? [...]; \"\" for",
            "                                 any) and the folders, printed as --list does, with:",
            "      --case                     PATTERN tells upper from lower case",
            "      --recursive                the whole subtree (files only)",
            "      --min-size N, --max-size N sizes in bytes, bounds included",
            "      --before T, --after T      modified before or after T (local time, yyyyMMddHHmm)",
            "      --at T UNIT                modified in the same UNIT as T: second, minute, hour, month, year",
            "  --info FILE                    the file's line as --list prints it",
            "  --get REMOTE LOCAL             download a file or a whole folder",
            "  --put LOCAL REMOTE             upload a file or a whole folder, replacing files of the same name;",
            "                                 a REMOTE ending in / is the folder to upload into",
            "  --mkdir FOLDER                 create a folder with its missing parents",
            "  --delete PATH                  delete a file, or a folder with everything in it",
            "  --copy FROM TO [--overwrite]   copy a file or a folder; replaces files only with --overwrite",
            "  --move FROM TO                 move or rename; refused when TO exists",
            "  --previews on|off              switch the server's previews (for all its clients)",
            "",
            "Options:",
            "  --insecure   accept an https certificate that this machine does not trust. Each server",
            "               installation makes its own certificate, so this is needed for most servers;",
            "               use it only on a network you trust. The window asks instead.",
            "  --help       this text",
            "",
            "Exit status: 0 done, 1 the server or the network failed, 2 wrong arguments.");

    private final Map<String, String> parameters = new HashMap<>();
    private final SearchQuery query = new SearchQuery();
    private String command;
    private final List<String> operands = new ArrayList<>();
    private boolean insecure;
    private boolean overwrite;
    private boolean matchCase;
    private boolean help;

    private CommandLine() {
    }

    /** Throws IllegalArgumentException with the reason when the arguments make no sense. */
    static CommandLine parse(String[] args) {
        CommandLine line = new CommandLine();
        List<String> words = new ArrayList<>();
        for (String arg : args) {
            int equals = arg.indexOf('=');
            if (equals > 0 && PARAMETERS.contains(arg.substring(0, equals))) {
                line.parameters.put(arg.substring(0, equals), arg.substring(equals + 1));
            } else {
                words.add(arg);
            }
        }
        if (!line.parameters.containsKey("Aut") && System.getenv("TARVOLIN_AUT") != null) {
            line.parameters.put("Aut", System.getenv("TARVOLIN_AUT"));
        }
        line.readOptions(words);
        return line;
    }

    /** True when there is something to run here; otherwise the window opens. */
    boolean hasCommand() {
        return command != null || help;
    }

    StartParameters startParameters() {
        return StartParameters.from(parameters::get, null);
    }

    int run(PrintStream out, PrintStream err) {
        if (help) {
            out.println(HELP);
            return OK;
        }
        try {
            FileServer server = FileServer.connect(startParameters(), (certificate, fingerprint, reason) -> {
                if (insecure) {
                    err.println("warning: accepting the server's unverified certificate, SHA-256 " + fingerprint);
                } else {
                    err.println("the server's certificate is not trusted (" + reason + ").\nIts SHA-256 fingerprint is "
                            + fingerprint + "; when it is the one the server shows, start again with --insecure.");
                }
                return insecure;
            });
            execute(server, out);
            return OK;
        } catch (IllegalArgumentException e) {
            err.println("tarvolinclient: " + e.getMessage());
            return USAGE;
        } catch (IOException | GeneralSecurityException e) {
            err.println("tarvolinclient: " + command + " failed: " + e.getMessage());
            return FAILED;
        }
    }

    private void readOptions(List<String> words) {
        for (int i = 0; i < words.size(); ++i) {
            String word = words.get(i);
            if (COMMANDS.containsKey(word)) {
                if (command != null) {
                    throw new IllegalArgumentException("give one command, not " + command + " and " + word);
                }
                command = word;
                int count = COMMANDS.get(word);
                operands.addAll(take(words, i, count));
                i += count;
            } else if (word.equals("--help") || word.equals("-h")) {
                help = true;
            } else if (word.equals("--insecure")) {
                insecure = true;
            } else if (word.equals("--overwrite")) {
                overwrite = true;
            } else if (word.equals("--recursive")) {
                query.recursive(true);
            } else if (word.equals("--min-size")) {
                query.minSize(size(take(words, i++, 1).get(0)));
            } else if (word.equals("--max-size")) {
                query.maxSize(size(take(words, i++, 1).get(0)));
            } else if (word.equals("--before") || word.equals("--after")) {
                SearchQuery.DateTest test = word.equals("--before") ? SearchQuery.DateTest.BEFORE : SearchQuery.DateTest.AFTER;
                query.date(test, take(words, i++, 1).get(0), SearchQuery.Unit.SECOND);
            } else if (word.equals("--at")) {
                List<String> dateAndUnit = take(words, i, 2);
                i += 2;
                query.date(SearchQuery.DateTest.AT, dateAndUnit.get(0), SearchQuery.unitNamed(dateAndUnit.get(1)));
            } else if (word.equals("--case")) {
                matchCase = true;
            } else {
                throw new IllegalArgumentException("unknown argument " + word + " (see --help)");
            }
        }
        if (command != null && command.equals("--search")) {
            query.pattern(operands.get(1), matchCase);
        }
    }

    private static List<String> take(List<String> words, int at, int count) {
        if (at + count >= words.size()) {
            throw new IllegalArgumentException(words.get(at) + " needs " + count + (count == 1 ? " value" : " values"));
        }
        return words.subList(at + 1, at + 1 + count);
    }

    private static long size(String text) {
        try {
            long bytes = Long.parseLong(text);
            if (bytes >= 0) {
                return bytes;
            }
        } catch (NumberFormatException e) {
            // reported below
        }
        throw new IllegalArgumentException("a size is a number of bytes: " + text);
    }

    private static String remote(String path) {
        if (!path.startsWith("/")) {
            throw new IllegalArgumentException("a path on the server starts with /: " + path);
        }
        return path;
    }

    private void execute(FileServer server, PrintStream out) throws IOException {
        Transfers transfers = new Transfers(server);
        switch (command) {
            case "--list":
                listFolder(server, remote(operands.get(0)), out);
                break;
            case "--search":
                print(server.search(remote(operands.get(0)), query), out);
                break;
            case "--info":
                Entry file = server.info(remote(operands.get(0)));
                if (file == null) {
                    throw new ServerError(operands.get(0) + " does not exist");
                }
                print(Arrays.asList(file), out);
                break;
            case "--get":
                transfers.download(remote(operands.get(0)), new File(operands.get(1)));
                break;
            case "--put":
                File local = new File(operands.get(0));
                if (!local.exists()) {
                    throw new IllegalArgumentException(local + " does not exist");
                }
                String target = remote(operands.get(1));
                transfers.upload(local, target.endsWith("/") ? target + local.getName() : target);
                break;
            case "--mkdir":
                server.makeFolder(remote(operands.get(0)));
                break;
            case "--delete":
                if (server.find(remote(operands.get(0))) == null) {
                    throw new ServerError(operands.get(0) + " does not exist");
                }
                server.delete(operands.get(0));
                break;
            case "--copy":
                server.copy(remote(operands.get(0)), remote(operands.get(1)), overwrite);
                break;
            case "--move":
                server.move(remote(operands.get(0)), remote(operands.get(1)));
                break;
            default: // --previews
                if (!operands.get(0).equals("on") && !operands.get(0).equals("off")) {
                    throw new IllegalArgumentException("--previews takes on or off");
                }
                server.setPreviews(operands.get(0).equals("on"));
                break;
        }
    }

    /** An empty listing is also the answer for a missing folder, so only then is it looked up. */
    private static void listFolder(FileServer server, String folder, PrintStream out) throws IOException {
        List<Entry> entries = server.list(folder);
        if (entries.isEmpty()) {
            Entry self = server.find(folder);
            if (self == null || !self.isFolder()) {
                throw new ServerError(folder + " is no folder on the server");
            }
        }
        print(entries, out);
    }

    private static void print(List<Entry> entries, PrintStream out) {
        for (Entry entry : entries) {
            out.println((entry.isFolder() ? "d\t-" : "f\t" + entry.size()) + "\t" + entry.modified() + "\t"
                    + entry.path() + "\t" + entry.preview());
        }
    }
}
