#include "tls/TlsCredentials.h"

#include "tls/RegularFile.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <sys/stat.h>

#include <QSslCertificate>
#include <QSslKey>

namespace qm240lx {
namespace {

PortError refused(PortError::Kind kind, const QString& file, const QString& message)
{
    return PortError{kind, file, message};
}

QString refusal(const QString& path, const char* what, const RegularFile::Refusal& refused)
{
    const QString file = QString::fromLatin1(what);
    switch (refused.kind) {
    case RegularFile::Refusal::CannotRead:
        return QStringLiteral("Cannot read the TLS %1 %2: %3.").arg(file, path, refused.reason);
    case RegularFile::Refusal::NotRegular:
        return QStringLiteral("The TLS %1 %2 is %3, not a regular file.")
            .arg(file, path, refused.reason);
    case RegularFile::Refusal::TooLarge:
        break;
    }
    return QStringLiteral("The TLS %1 %2 is larger than %3 MiB.")
        .arg(file, path)
        .arg(TlsCredentials::fileLimit / (1024 * 1024));
}

std::variant<RegularFile::Contents, PortError> readFile(const QString& path, const char* what)
{
    auto contents = RegularFile::read(path, TlsCredentials::fileLimit);
    if (const auto* notRead = std::get_if<RegularFile::Refusal>(&contents))
        return refused(PortError::Kind::BadTlsFile, path, refusal(path, what, *notRead));
    return std::get<RegularFile::Contents>(contents);
}

// OpenSSL asks on the terminal for a passphrase unless told there is none.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Bio memory(const QByteArray& bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())), BIO_free);
}

Certificate parseCertificate(const QByteArray& pem)
{
    const Bio bio = memory(pem);
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr), X509_free);
}

Key parseKey(const QByteArray& pem)
{
    const Bio bio = memory(pem);
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr), EVP_PKEY_free);
}

// The file's bytes, when it holds a PEM certificate first.
std::variant<QByteArray, PortError> readCertificate(const QString& path, const char* what)
{
    auto contents = readFile(path, what);
    if (const PortError* error = std::get_if<PortError>(&contents))
        return *error;
    const QByteArray& bytes = std::get<RegularFile::Contents>(contents).bytes;
    if (!parseCertificate(bytes))
        return refused(PortError::Kind::BadTlsFile, path,
                       QStringLiteral("The TLS %1 %2 holds no PEM certificate.")
                           .arg(QString::fromLatin1(what), path));
    return bytes;
}

// As ssh does: a private key anyone but its owner can read is not private.
std::optional<PortError> checkKeyPrivate(const QString& path, mode_t mode)
{
    if ((mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    return refused(PortError::Kind::KeyRefused, path,
                   QStringLiteral("The TLS key %1 can be read by others (mode %2); make it "
                                  "private: chmod 600 %1")
                       .arg(path)
                       .arg(mode & 0777, 4, 8, QLatin1Char('0')));
}

bool encryptedPem(const QByteArray& pem)
{
    return pem.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
           pem.contains("Proc-Type: 4,ENCRYPTED");
}

std::variant<QByteArray, PortError> readKey(const QString& path, const QByteArray& certificatePem)
{
    auto contents = readFile(path, "key");
    if (const PortError* error = std::get_if<PortError>(&contents))
        return *error;
    const auto& [pem, mode] = std::get<RegularFile::Contents>(contents);
    if (std::optional<PortError> exposed = checkKeyPrivate(path, mode))
        return *exposed;
    if (encryptedPem(pem))
        return refused(PortError::Kind::KeyRefused, path,
                       QStringLiteral("The TLS key %1 is protected by a passphrase, which is "
                                      "never asked for; store it without one: openssl pkey -in "
                                      "%1 -out NEWFILE")
                           .arg(path));
    const Key key = parseKey(pem);
    if (!key)
        return refused(PortError::Kind::BadTlsFile, path,
                       QStringLiteral("The TLS key %1 holds no PEM private key.").arg(path));
    const Certificate certificate = parseCertificate(certificatePem);
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return refused(
            PortError::Kind::BadTlsFile, path,
            QStringLiteral("The TLS key %1 does not belong to the certificate.").arg(path));
    return pem;
}

struct Checked
{
    QByteArray authorities;
    QByteArray certificate;
    QByteArray key;
};

std::variant<Checked, PortError> checkFiles(const TlsFiles& files)
{
    Checked checked;
    if (!files.ca.isEmpty()) {
        auto authorities = readCertificate(files.ca, "CA file");
        if (const PortError* error = std::get_if<PortError>(&authorities))
            return *error;
        checked.authorities = std::get<QByteArray>(authorities);
    }
    if (files.cert.isEmpty() != files.key.isEmpty()) {
        const QString named = files.cert.isEmpty() ? files.key : files.cert;
        return refused(PortError::Kind::BadTlsFile, named,
                       QStringLiteral("A TLS client certificate needs both --tls-cert and "
                                      "--tls-key (QM240LX_TLS_CERT, QM240LX_TLS_KEY); only %1 "
                                      "is named.")
                           .arg(named));
    }
    if (files.cert.isEmpty())
        return checked;
    auto certificate = readCertificate(files.cert, "certificate");
    if (const PortError* error = std::get_if<PortError>(&certificate))
        return *error;
    checked.certificate = std::get<QByteArray>(certificate);
    auto key = readKey(files.key, checked.certificate);
    if (const PortError* error = std::get_if<PortError>(&key))
        return *error;
    checked.key = std::get<QByteArray>(key);
    return checked;
}

QSslKey qtKey(const QByteArray& pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

std::optional<PortError> TlsCredentials::check(const TlsFiles& files)
{
    const auto checked = checkFiles(files);
    if (const PortError* error = std::get_if<PortError>(&checked))
        return *error;
    return std::nullopt;
}

std::variant<QSslConfiguration, PortError> TlsCredentials::load(const TlsFiles& files)
{
    const auto checked = checkFiles(files);
    if (const PortError* error = std::get_if<PortError>(&checked))
        return *error;
    const Checked& bytes = std::get<Checked>(checked);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!bytes.authorities.isEmpty())
        configuration.setCaCertificates(QSslCertificate::fromData(bytes.authorities, QSsl::Pem));
    if (!bytes.certificate.isEmpty()) {
        const QSslKey key = qtKey(bytes.key);
        if (key.isNull())
            return refused(PortError::Kind::BadTlsFile, files.key,
                           QStringLiteral("The TLS key %1 is of a kind Qt cannot use (RSA, EC "
                                          "or DSA).")
                               .arg(files.key));
        configuration.setLocalCertificate(QSslCertificate(bytes.certificate, QSsl::Pem));
        configuration.setPrivateKey(key);
    }
    return configuration;
}

} // namespace qm240lx
