// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.io.IOException;

/** The server refused a request; the message says what the user can do about it. */
final class ServerError extends IOException {
    private static final long serialVersionUID = 1L;

    ServerError(String message) {
        super(message);
    }

    /** The refusal an answer stands for. */
    static ServerError of(RawHttp.Answer answer) {
        String asks = answer.header("www-authenticate");
        if (answer.status() == 401 && asks != null && asks.contains("realm=\"Tarvolin\"")) {
            return new ServerError("the server asks for its password first: give it as Aut=name:password (any name), "
                    + "or log in with the browser and start this client from there (Cookie= carries the browser's session)");
        }
        if (answer.status() == 401) {
            return new ServerError("the server wants a user name and password (Aut=user:password): "
                    + answer.status() + " " + answer.reason());
        }
        if (isLoginPage(answer)) {
            return new ServerError("the server asks for its password first: log in with the browser and "
                    + "start this client from there (Cookie= carries the browser's session)");
        }
        return new ServerError("the server answered " + answer.status() + " " + answer.reason());
    }

    /**
     * The password page is the one page the server sends to a request it does not let in. The
     * listing protocol answers without any status line and the file methods without a body, so
     * a page in their place is that page.
     */
    static boolean isLoginPage(RawHttp.Answer answer) {
        String type = answer.header("content-type");
        return answer.hasStatusLine() && answer.status() == 200 && type != null && type.startsWith("text/html");
    }
}
