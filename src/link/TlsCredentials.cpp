#include "link/TlsCredentials.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <sys/stat.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace qm240lx {
namespace {

PortError refused(PortError::Kind kind, const QString& file, const QString& message)
{
    return PortError{kind, file, message};
}

std::variant<QByteArray, PortError> readFile(const QString& path, const char* what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(PortError::Kind::BadTlsFile, path,
                       QStringLiteral("Cannot read the TLS %1 %2: %3.")
                           .arg(QString::fromLatin1(what), path, file.errorString()));
    return file.readAll();
}

std::variant<QList<QSslCertificate>, PortError> readCertificates(const QString& path,
                                                                 const char* what)
{
    const auto bytes = readFile(path, what);
    if (const PortError* error = std::get_if<PortError>(&bytes))
        return *error;
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(std::get<QByteArray>(bytes), QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull())
        return refused(PortError::Kind::BadTlsFile, path,
                       QStringLiteral("The TLS %1 %2 holds no PEM certificate.")
                           .arg(QString::fromLatin1(what), path));
    return certificates;
}

// As ssh does: a private key anyone but its owner can read is not private.
std::optional<PortError> checkKeyPrivate(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt; // reading it says why
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    return refused(PortError::Kind::KeyRefused, path,
                   QStringLiteral("The TLS key %1 can be read by others (mode %2); make it "
                                  "private: chmod 600 %1")
                       .arg(path)
                       .arg(status.st_mode & 0777, 4, 8, QLatin1Char('0')));
}

bool encryptedPem(const QByteArray& pem)
{
    return pem.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
           pem.contains("Proc-Type: 4,ENCRYPTED");
}

std::optional<QSslKey> parseKey(const QByteArray& pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        const QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return std::nullopt;
}

// OpenSSL asks on the terminal for a passphrase unless told there is none.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

bool keyBelongsTo(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    const Bio certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size())),
        BIO_free);
    const Bio keyBio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())),
                     BIO_free);
    const Certificate certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, noPassphrase, nullptr), X509_free);
    const Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr),
                  EVP_PKEY_free);
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

std::variant<QSslKey, PortError> readKey(const QString& path, const QByteArray& certificatePem)
{
    if (std::optional<PortError> exposed = checkKeyPrivate(path))
        return *exposed;
    const auto bytes = readFile(path, "key");
    if (const PortError* error = std::get_if<PortError>(&bytes))
        return *error;
    const QByteArray& pem = std::get<QByteArray>(bytes);
    if (encryptedPem(pem))
        return refused(PortError::Kind::KeyRefused, path,
                       QStringLiteral("The TLS key %1 is protected by a passphrase, which is "
                                      "never asked for; store it without one: openssl pkey -in "
                                      "%1 -out NEWFILE")
                           .arg(path));
    const std::optional<QSslKey> key = parseKey(pem);
    if (!key)
        return refused(PortError::Kind::BadTlsFile, path,
                       QStringLiteral("The TLS key %1 holds no PEM private key.").arg(path));
    if (!keyBelongsTo(certificatePem, pem))
        return refused(
            PortError::Kind::BadTlsFile, path,
            QStringLiteral("The TLS key %1 does not belong to the certificate.").arg(path));
    return *key;
}

std::optional<PortError> addClientCertificate(const TlsFiles& files,
                                              QSslConfiguration& configuration)
{
    if (files.cert.isEmpty() != files.key.isEmpty()) {
        const QString named = files.cert.isEmpty() ? files.key : files.cert;
        return refused(PortError::Kind::BadTlsFile, named,
                       QStringLiteral("A TLS client certificate needs both --tls-cert and "
                                      "--tls-key (QM240LX_TLS_CERT, QM240LX_TLS_KEY); only %1 "
                                      "is named.")
                           .arg(named));
    }
    if (files.cert.isEmpty())
        return std::nullopt;
    const auto certificates = readCertificates(files.cert, "certificate");
    if (const PortError* error = std::get_if<PortError>(&certificates))
        return *error;
    const QSslCertificate& certificate = std::get<QList<QSslCertificate>>(certificates).first();
    const auto key = readKey(files.key, certificate.toPem());
    if (const PortError* error = std::get_if<PortError>(&key))
        return *error;
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(std::get<QSslKey>(key));
    return std::nullopt;
}

} // namespace

std::variant<QSslConfiguration, PortError> TlsCredentials::load(const TlsFiles& files)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!files.ca.isEmpty()) {
        const auto authorities = readCertificates(files.ca, "CA file");
        if (const PortError* error = std::get_if<PortError>(&authorities))
            return *error;
        configuration.setCaCertificates(std::get<QList<QSslCertificate>>(authorities));
    }
    if (std::optional<PortError> error = addClientCertificate(files, configuration))
        return *error;
    return configuration;
}

void TlsCredentials::install(const QSslConfiguration& configuration)
{
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace qm240lx
