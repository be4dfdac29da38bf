#pragma once
// A TLS server no authority vouches for, as the tests' servers need it: a key and a self-signed
// certificate for 127.0.0.1, made with the openssl tool (scripts/install-deps.sh installs it).

#include <QProcess>
#include <QStandardPaths>
#include <QString>

struct SelfSignedFiles {
    QString key;   // key.pem
    QString cert;  // cert.pem
    QString error; // why they could not be made; empty when they were
};

// Writes key.pem and cert.pem into dir; bounded to a minute.
inline SelfSignedFiles makeSelfSignedCertificate(const QString& dir) {
    SelfSignedFiles files{dir + QStringLiteral("/key.pem"), dir + QStringLiteral("/cert.pem"), {}};
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        files.error = QStringLiteral("the openssl tool is needed (scripts/install-deps.sh)");
        return files;
    }
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", files.key,
                         "-out", files.cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1"});
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit ||
        make.exitCode() != 0)
        files.error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(make.readAll());
    return files;
}
