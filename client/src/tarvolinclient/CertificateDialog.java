// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.awt.Component;
import java.lang.reflect.InvocationTargetException;
import java.security.cert.X509Certificate;
import java.util.concurrent.atomic.AtomicBoolean;
import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/**
 * The window's answer to a certificate this computer does not trust: the user decides, with
 * the fingerprint to compare. Asked on the request thread during a TLS handshake; the
 * question itself goes to the Swing thread.
 */
final class CertificateDialog implements ServerTrust.Prompt {
    private final Component parent;

    CertificateDialog(Component parent) {
        this.parent = parent;
    }

    @Override
    public boolean accept(X509Certificate certificate, String fingerprint, String reason) {
        AtomicBoolean accepted = new AtomicBoolean();
        Runnable ask = () -> accepted.set(JOptionPane.showConfirmDialog(parent,
                "The server's certificate is not trusted by this computer (" + reason + ").\n"
                        + "Subject: " + certificate.getSubjectX500Principal().getName() + "\n"
                        + "SHA-256: " + fingerprint + "\n\n"
                        + "Every server installation makes its own certificate. Accept it only when\n"
                        + "this fingerprint is the one the server shows. Accept it for this session?",
                "Tarvolin: unknown certificate", JOptionPane.YES_NO_OPTION, JOptionPane.WARNING_MESSAGE)
                == JOptionPane.YES_OPTION);
        try {
            if (SwingUtilities.isEventDispatchThread()) {
                ask.run();
            } else {
                SwingUtilities.invokeAndWait(ask);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return false;
        } catch (InvocationTargetException e) {
            return false;
        }
        return accepted.get();
    }
}
