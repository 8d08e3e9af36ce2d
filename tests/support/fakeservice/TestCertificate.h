#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantuo::test {

// A certificate authority and a server certificate signed by it, made at run
// time with OpenSSL (EC P-256, SHA-256, valid from a day ago for 30 days).
// Clients trust the authority's file (a CA bundle); the server presents the
// certificate for the DNS names and 127.0.0.1.
struct TestCertificate {
    std::filesystem::path authorityFile;    // PEM certificate of the authority
    std::filesystem::path certificateFile;  // PEM server certificate
    std::filesystem::path keyFile;          // PEM private key, mode 0600

    // Writes the three files into `folder`; absent (with `error`) when
    // OpenSSL fails.
    static std::optional<TestCertificate> create(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& dnsNames, std::string* error = nullptr);
};

// A certificate that signs itself, with its private key, as PEM texts in
// memory (EC P-256, SHA-256, valid from a day ago for 30 days): what a
// device that vouches for itself presents, such as a cast receiver.
struct SelfSignedCertificate {
    std::string certificatePEM;
    std::string keyPEM;

    static std::optional<SelfSignedCertificate> create(const std::string& commonName, std::string* error = nullptr);
};

}  // namespace vantuo::test
