/*
 * Makes EC P-256 keys and X.509 certificates with OpenSSL for tests: either one self-signed leaf
 * kept in memory as PEM text, or an authority plus a server certificate it signs, written out as
 * three PEM files. makeCertificate builds and signs both kinds, adding each extension through
 * addExtension with the signer as context. pemText and writePEM then turn the results into PEM.
 * The unique_ptr aliases free keys and certificates on every early return, and failures are
 * described by opensslError from OpenSSL's error queue.
 */
#include "support/fakeservice/TestCertificate.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace vantuo::test {

namespace {

// Deleters that let unique_ptr release OpenSSL keys and certificates on every return path.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Pops the earliest code from this thread's OpenSSL error queue; the text is cut to fit the
// 256-byte buffer.
std::string opensslError(const char* what) {
    char text[256] = {0};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

// The value is OpenSSL's config syntax, such as "critical,CA:TRUE". Setting issuer and subject in
// the context lets "hash" and "keyid:always" compute key identifiers from those certificates'
// keys.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // Freed whether or not adding it succeeded.
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        bool authority, const std::string& subjectAltNames) {
    CertPtr cert(X509_new());
    if (!cert) return nullptr;
    // Version numbers are zero-based, so 2 is an X.509 v3 certificate, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity runs from 86400 s before now to 30 × 86400 = 2,592,000 s after now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400L);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vantuo tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // With no issuer, the issuer name is the certificate's own subject, which makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    // A self-signed certificate is its own signer, so its authority key identifier refers to
    // itself.
    X509* signer = issuer ? issuer : cert.get();
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // An authority may sign certificates; a leaf gets server-auth usage and the caller's subject
    // alternative names. The authority branch ignores subjectAltNames.
    if (authority) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltNames);
    }
    // X509_sign returns 0 on failure; any failed step drops the half-built certificate, which
    // CertPtr frees.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
    return cert;
}

// Writes the certificate when cert is non-null, else the key, unencrypted. The key file's mode
// becomes 0600 before any of its bytes are written. The result is true only if both the write and
// fclose succeed.
bool writePEM(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    if (key) ::fchmod(fileno(f), 0600);
    const bool ok = cert ? PEM_write_X509(f, cert) == 1
                         : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

// The PEM text of a certificate or (with cert null) a private key.
std::optional<std::string> pemText(X509* cert, EVP_PKEY* key) {
    // BIO_get_mem_data points into the BIO's buffer, so the text is copied into a string before
    // the BIO is freed on return.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio) return std::nullopt;
    const bool ok = cert ? PEM_write_bio_X509(bio.get(), cert) == 1
                         : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (!ok) return std::nullopt;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(size));
}

}  // namespace

// One P-256 key both owns and signs the certificate (serial 1). Its only alternative name is the
// common name: "receiver.local" gives "DNS:receiver.local".
std::optional<SelfSignedCertificate> SelfSignedCertificate::create(const std::string& commonName, std::string* error) {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        if (error) *error = opensslError("key generation");
        return std::nullopt;
    }
    // Self-signed leaf: no authority above it.
    CertPtr cert = makeCertificate(key.get(), commonName, nullptr, key.get(), 1, false, "DNS:" + commonName);
    // The certificate's PEM is attempted only if building it succeeded. Both texts are needed, and
    // either failure is reported from OpenSSL's error queue.
    auto certificatePEM = cert ? pemText(cert.get(), nullptr) : std::nullopt;
    auto keyPEM = pemText(nullptr, key.get());
    if (!certificatePEM || !keyPEM) {
        if (error) *error = opensslError("self-signed certificate");
        return std::nullopt;
    }
    return SelfSignedCertificate{std::move(*certificatePEM), std::move(*keyPEM)};
}

// The authority (serial 1) signs the server certificate (serial 2), so the two serials differ
// under one issuer.
std::optional<TestCertificate> TestCertificate::create(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& dnsNames, std::string* error) {
    auto fail = [&](const char* what) -> std::optional<TestCertificate> {
        if (error) *error = opensslError(what);
        return std::nullopt;
    };
    KeyPtr authorityKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!authorityKey || !serverKey) return fail("key generation");
    CertPtr authority = makeCertificate(authorityKey.get(), "Vantuo Test Authority", nullptr, authorityKey.get(), 1, true, "");
    if (!authority) return fail("authority certificate");
    std::string names;
    for (const std::string& dns : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    names += names.empty() ? "IP:127.0.0.1" : ",IP:127.0.0.1";
    const std::string commonName = dnsNames.empty() ? "localhost" : dnsNames.front();
    CertPtr server = makeCertificate(serverKey.get(), commonName, authority.get(), authorityKey.get(), 2, false, names);
    if (!server) return fail("server certificate");

    TestCertificate result;
    result.authorityFile = folder / "authority.pem";
    result.certificateFile = folder / "server.pem";
    result.keyFile = folder / "server-key.pem";
    // Stops at the first failed write; files already written stay in the folder.
    if (!writePEM(result.authorityFile, authority.get(), nullptr) ||
        !writePEM(result.certificateFile, server.get(), nullptr) || !writePEM(result.keyFile, nullptr, serverKey.get())) {
        if (error) *error = "could not write the certificate files in " + folder.string();
        return std::nullopt;
    }
    return result;
}

}  // namespace vantuo::test
