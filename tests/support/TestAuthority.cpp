/*
 * Builds a short-lived certificate chain by running the openssl program inside the given folder,
 * and names the resulting files as server flags. The authority must exist before the flags are of
 * use.
 */
#include "TestAuthority.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

bool makeTestAuthority(const QTemporaryDir& dir) {
    const auto run = [&](const QStringList& args) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), args);
        // A program that cannot be started also makes waitForFinished return false.
        return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    };
    QFile ext(dir.filePath("server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // The order matters, and the first failure stops the chain: the last step signs server.csr
    // with ca.key. It takes the extensions from server.ext, because the request itself carries no
    // host name beyond its subject.
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=Pravix Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                "-subj", "/CN=localhost"}) &&
           run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

QStringList tlsFlags(const QTemporaryDir& dir) {
    return {"--tls-cert", dir.filePath("server.pem"), "--tls-key", dir.filePath("server.key")};
}
