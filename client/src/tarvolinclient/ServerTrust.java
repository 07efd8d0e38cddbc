// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.net.Socket;
import java.security.GeneralSecurityException;
import java.security.KeyStore;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.cert.CertificateEncodingException;
import java.security.cert.CertificateException;
import java.security.cert.X509Certificate;
import java.util.HashSet;
import java.util.Set;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLEngine;
import javax.net.ssl.SSLSocketFactory;
import javax.net.ssl.TrustManager;
import javax.net.ssl.TrustManagerFactory;
import javax.net.ssl.X509ExtendedTrustManager;

/**
 * Which server certificates this client accepts. A certificate the system trusts for the host
 * is always accepted. Each installation of the server makes its own self-signed certificate,
 * so any other certificate goes to the prompt: the window asks the user, the command line
 * accepts only when started with --insecure. An accepted certificate is remembered for the rest
 * of the run, so the user is asked once per certificate.
 */
final class ServerTrust extends X509ExtendedTrustManager {
    /** Decides about a certificate the system does not trust. */
    interface Prompt {
        boolean accept(X509Certificate certificate, String fingerprint, String reason);
    }

    private final X509ExtendedTrustManager system;
    private final Prompt prompt;
    private final Set<String> accepted = new HashSet<>();

    ServerTrust(Prompt prompt) throws GeneralSecurityException {
        this.prompt = prompt;
        TrustManagerFactory factory = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        factory.init((KeyStore) null);
        X509ExtendedTrustManager found = null;
        for (TrustManager manager : factory.getTrustManagers()) {
            if (manager instanceof X509ExtendedTrustManager) {
                found = (X509ExtendedTrustManager) manager;
            }
        }
        if (found == null) {
            throw new GeneralSecurityException("this Java has no certificate trust manager");
        }
        system = found;
    }

    SSLSocketFactory socketFactory() throws GeneralSecurityException {
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, new TrustManager[] {this}, null);
        return context.getSocketFactory();
    }

    /** SHA-256 of the certificate, as the user can compare it with the server's. */
    static String fingerprint(X509Certificate certificate) throws CertificateEncodingException {
        try {
            byte[] digest = MessageDigest.getInstance("SHA-256").digest(certificate.getEncoded());
            StringBuilder text = new StringBuilder();
            for (byte b : digest) {
                if (text.length() > 0) {
                    text.append(':');
                }
                text.append(String.format("%02X", b & 0xff));
            }
            return text.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    @Override
    public void checkServerTrusted(X509Certificate[] chain, String authType, Socket socket) throws CertificateException {
        try {
            system.checkServerTrusted(chain, authType, socket);
        } catch (CertificateException refused) {
            decide(chain, refused);
        }
    }

    @Override
    public void checkServerTrusted(X509Certificate[] chain, String authType, SSLEngine engine) throws CertificateException {
        try {
            system.checkServerTrusted(chain, authType, engine);
        } catch (CertificateException refused) {
            decide(chain, refused);
        }
    }

    @Override
    public void checkServerTrusted(X509Certificate[] chain, String authType) throws CertificateException {
        try {
            system.checkServerTrusted(chain, authType);
        } catch (CertificateException refused) {
            decide(chain, refused);
        }
    }

    private synchronized void decide(X509Certificate[] chain, CertificateException refused) throws CertificateException {
        if (chain == null || chain.length == 0) {
            throw refused;
        }
        String fingerprint = fingerprint(chain[0]);
        if (accepted.contains(fingerprint)) {
            return;
        }
        if (!prompt.accept(chain[0], fingerprint, refused.getMessage())) {
            throw refused;
        }
        accepted.add(fingerprint);
    }

    @Override
    public void checkClientTrusted(X509Certificate[] chain, String authType, Socket socket) throws CertificateException {
        throw new CertificateException("this client accepts no clients");
    }

    @Override
    public void checkClientTrusted(X509Certificate[] chain, String authType, SSLEngine engine) throws CertificateException {
        throw new CertificateException("this client accepts no clients");
    }

    @Override
    public void checkClientTrusted(X509Certificate[] chain, String authType) throws CertificateException {
        throw new CertificateException("this client accepts no clients");
    }

    @Override
    public X509Certificate[] getAcceptedIssuers() {
        return system.getAcceptedIssuers();
    }
}
