#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

namespace qm240lx::test {
namespace {

const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray manyNames(int count)
{
    QByteArrayList names;
    for (int n = 1; n <= count; ++n)
        names.append("DNS:n" + QByteArray::number(n) + ".adapters.example.com");
    return names.join(',');
}

} // namespace

const TestCertificates& TestCertificates::get()
{
    static const TestCertificates certificates;
    EXPECT_TRUE(certificates.m_error.isEmpty()) << certificates.m_error.toStdString();
    return certificates;
}

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid())
        m_error = QStringLiteral("no temporary folder");
    else
        make();
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate::fromPath(serverCert()).value(0));
    QFile key(serverKey());
    key.open(QIODevice::ReadOnly);
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    return configuration;
}

bool TestCertificates::openssl(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    m_error = QStringLiteral("openssl %1: %2 %3")
                  .arg(arguments.join(' '), process.errorString(),
                       QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
}

// `name`.crt and `name`.key, signed by `caName`; `extra` goes to openssl x509.
bool TestCertificates::issue(const QString& name, const QString& subjectName, const QString& caName,
                             const QStringList& extra)
{
    return openssl(QStringList{"req"}
                   << ecKey
                   << QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj",
                                  "/CN=" + subjectName}) &&
           openssl(QStringList{"x509", "-req", "-in", name + ".csr", "-CA", caName + ".crt",
                               "-CAkey", caName + ".key", "-set_serial",
                               QString::number(qHash(name) & 0xffffff), "-out", name + ".crt"}
                   << extra) &&
           QFile::setPermissions(path(name + ".key"), QFile::ReadOwner | QFile::WriteOwner);
}

bool TestCertificates::selfSigned(const QString& name, const QString& subjectName,
                                  const QStringList& extra)
{
    return openssl(QStringList{"req", "-x509", "-utf8"}
                   << ecKey
                   << QStringList{"-keyout", name + ".key", "-out", name + ".crt", "-days", "3650",
                                  "-subj", "/CN=" + subjectName}
                   << extra) &&
           QFile::setPermissions(path(name + ".key"), QFile::ReadOwner | QFile::WriteOwner);
}

// Issued by the CA, for ten years; no subjectAltName when `alternativeNames`
// is empty.
bool TestCertificates::issueForNames(const QString& name, const QString& subjectName,
                                     const QByteArray& alternativeNames)
{
    if (alternativeNames.isEmpty())
        return issue(name, subjectName, "ca", {"-days", "3650"});
    return writeFile(path(name + ".ext"), "subjectAltName=" + alternativeNames + "\n") &&
           issue(name, subjectName, "ca", {"-days", "3650", "-extfile", name + ".ext"});
}

bool TestCertificates::make()
{
    const QStringList loopback{"-days", "3650", "-extfile", "loopback.ext"};
    const QStringList year{"-days", "365"};
    return selfSigned("ca", "qm240lx test CA") && selfSigned("other-ca", "qm240lx other CA") &&
           writeFile(path("loopback.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n") &&
           writeFile(path("elsewhere.ext"), "subjectAltName=DNS:adapters.example.com\n") &&
           issue("server", "localhost", "ca", loopback) &&
           issue("wrong-name", "adapters.example.com", "ca",
                 {"-days", "3650", "-extfile", "elsewhere.ext"}) &&
           issue("expired", "localhost", "ca", {"-days", "-1", "-extfile", "loopback.ext"}) &&
           issue("client", "client", "ca", year) && issue("stranger", "client", "other-ca", year) &&
           issueForNames("other-name", "localhost", "DNS:other.example") &&
           issueForNames("address-cn", "127.0.0.1", {}) &&
           issueForNames("address-dns", "adapter", "DNS:127.0.0.1") &&
           issueForNames("many-names", "localhost", manyNames(3000)) &&
           selfSigned("hostile", "\x1b[2J\x1b]0;pwned\x07\r\nqm240lx: forged") &&
           QFile::copy(clientKey(), exposedKey()) &&
           QFile::setPermissions(exposedKey(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther) &&
           openssl({"pkey", "-in", "client.key", "-aes256", "-passout", "pass:secret", "-out",
                    "passphrase.key"}) &&
           writeFile(corruptKey(), "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n"
                                   "-----END PRIVATE KEY-----\n") &&
           QFile::setPermissions(passphraseKey(), QFile::ReadOwner | QFile::WriteOwner) &&
           QFile::setPermissions(corruptKey(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace qm240lx::test
