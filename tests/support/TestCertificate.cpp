/*
 * Builds a self-signed X.509 certificate in memory with OpenSSL and hands it out as PEM text or a
 * PEM file. The constructor makes the key, fills in the fields, adds the extensions and signs
 * last, because the signature covers everything set before it. The object owns both the key and
 * the certificate and frees them in its destructor, so pointers from its getters must not outlive
 * it.
 */
#include "support/TestCertificate.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <fstream>
#include <stdexcept>

namespace kestrune::testkit {

namespace {

void check(bool ok, const char* step) {
    if (!ok)
        throw std::runtime_error(std::string("TestCertificate: ") + step + " failed");
}

bool isIpAddress(const std::string& name) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms tried.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

void addExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, as it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so this one is still freed here; -1 appends it after the others.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

TestCertificate::TestCertificate(const std::vector<std::string>& names) {
    key_ = EVP_EC_gen("P-256");
    check(key_ != nullptr, "key generation");
    certificate_ = X509_new();
    check(certificate_ != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    // Starting a minute in the past tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 60 * 60);
    X509_set_pubkey(certificate_, key_);
    X509_NAME* subject = X509_get_subject_name(certificate_);
    const std::string commonName = names.empty() ? "kestrune test" : names.front();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate_, subject);

    std::string alternativeNames;
    for (const auto& name : names)
        alternativeNames +=
            (alternativeNames.empty() ? "" : ",") + std::string(isIpAddress(name) ? "IP:" : "DNS:") + name;
    if (!alternativeNames.empty())
        addExtension(certificate_, NID_subject_alt_name, alternativeNames);
    addExtension(certificate_, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate_, NID_key_usage, "critical,digitalSignature,keyCertSign");
    check(X509_sign(certificate_, key_, EVP_sha256()) > 0, "signing");
}

TestCertificate::~TestCertificate() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

std::string TestCertificate::pem() const {
    BIO* memory = BIO_new(BIO_s_mem());
    check(memory != nullptr && PEM_write_bio_X509(memory, certificate_) == 1, "PEM encoding");
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    // data points into the BIO's own buffer, so the text is copied before the BIO is freed.
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    return text;
}

std::filesystem::path TestCertificate::writePem(const std::filesystem::path& path) const {
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path, std::ios::binary) << pem();
    return path;
}

} // namespace kestrune::testkit
