// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.net.URI;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.util.Base64;

/**
 * What the server hands the client at start: its base address, the browser's session number
 * (sent back as the cookie "ID"), the folder to open and, for a share of Basic users, a token of
 * the session that stands for the user's credentials. A person may give Basic credentials instead.
 */
final class StartParameters {
    /** Reads one parameter by its name (URL, Cookie, Path, Aut, Token); null when it is not given. */
    interface Source {
        String get(String name);
    }

    private final URI base;
    private final String cookie;
    private final String path;
    private final String credentials;
    private final String token;

    private StartParameters(URI base, String cookie, String path, String credentials, String token) {
        this.base = base;
        this.cookie = cookie;
        this.path = path;
        this.credentials = credentials;
        this.token = token;
    }

    /**
     * `fallbackBase` serves when there is no URL parameter (an applet is started from the
     * server's own page). Refuses values that would not make a sound request.
     */
    static StartParameters from(Source source, URI fallbackBase) {
        String url = source.get("URL");
        URI base = url == null || url.isEmpty() ? fallbackBase : parseBase(url);
        if (base == null) {
            throw new IllegalArgumentException("URL= is missing: give the server's address, e.g. URL=http://192.168.1.5:8080/");
        }
        String cookie = orEmpty(source.get("Cookie"));
        if (!cookie.matches("[A-Za-z0-9_-]*")) {
            throw new IllegalArgumentException("Cookie= must be the session number");
        }
        // The launch descriptor appends "/" even to a path that has one.
        String path = orEmpty(source.get("Path")).replaceAll("/{2,}", "/");
        if (path.isEmpty()) {
            path = "/";
        }
        if (!path.startsWith("/")) {
            throw new IllegalArgumentException("Path= must start with /");
        }
        String token = orEmpty(source.get("Token"));
        if (!token.matches("[0-9a-f]*")) {
            throw new IllegalArgumentException("Token= must be the token of the server's page");
        }
        return new StartParameters(base, cookie, path, orEmpty(source.get("Aut")), token);
    }

    private static URI parseBase(String text) {
        try {
            URI uri = new URI(text);
            String scheme = uri.getScheme();
            if (scheme == null || !(scheme.equals("http") || scheme.equals("https")) || uri.getHost() == null) {
                throw new IllegalArgumentException("URL= must be an http:// or https:// address with a host");
            }
            if (uri.getRawUserInfo() != null) {
                throw new IllegalArgumentException("URL= must not hold credentials; give them as Aut=user:password");
            }
            return new URI(scheme, null, uri.getHost(), uri.getPort(), "/", null, null);
        } catch (URISyntaxException e) {
            throw new IllegalArgumentException("URL= is not an address: " + e.getMessage());
        }
    }

    private static String orEmpty(String value) {
        return value == null ? "" : value;
    }

    URI base() {
        return base;
    }

    boolean isSecure() {
        return base.getScheme().equals("https");
    }

    /** The folder to open, starting with "/". */
    String path() {
        return path;
    }

    /** The request header lines every request carries: the session cookie and the credentials. */
    String cookieLine() {
        return cookie.isEmpty() ? null : "Cookie: ID=" + cookie;
    }

    /** The page's token, else the credentials a person gave; null for neither. */
    String authorizationLine() {
        if (!token.isEmpty()) {
            return "Authorization: Bearer " + token;
        }
        if (credentials.isEmpty()) {
            return null;
        }
        return "Authorization: Basic " + Base64.getEncoder().encodeToString(credentials.getBytes(StandardCharsets.UTF_8));
    }
}
