#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

namespace kestrune::testkit {

// A self-signed certificate made afresh by the test (an EC P-256 key, valid for a day), naming the
// given host names and IP addresses. A client trusts it by taking its PEM file as its authorities.
class TestCertificate {
  public:
    // Each entry is a DNS name, or an IP address when it parses as one.
    explicit TestCertificate(const std::vector<std::string>& names);
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    X509* certificate() const { return certificate_; }
    EVP_PKEY* key() const { return key_; }
    std::string pem() const;
    // Writes the certificate's PEM form to `path` and returns it.
    std::filesystem::path writePem(const std::filesystem::path& path) const;

  private:
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
};

} // namespace kestrune::testkit
