/*
 * Builds a P-256 key and a certificate signed with that same key, then writes both as PEM files.
 * The certificate is filled in memory first, extensions after the key and names, and signed last.
 * Failures to build, sign or write surface as std::runtime_error.
 */
#include "support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace velmora::testing {

namespace {

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it is self-signed. The "hash"
    // key identifier is computed from the subject's public key, so the key must already be set.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stored its own copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

void writePem(const std::filesystem::path& path, const std::function<bool(FILE*)>& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    bool ok = write(file);
    // Closed before the result is checked, so a failed write does not leave the file open.
    std::fclose(file);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TestCertificate TestCertificate::makeIn(const std::filesystem::path& folder,
                                        const std::string& name) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a key");
    // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    // The mask keeps the serial within 31 bits and never negative, whatever the hash returns.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate),
                     static_cast<long>(std::hash<std::string>{}(name)&0x7fffffff));
    // Starting an hour back tolerates a clock slightly behind; validity ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, subject);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(certificate, NID_subject_key_identifier, "hash");
    // The signature covers every field above, so a change made after this would invalidate it.
    if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");

    TestCertificate made{folder / (name + "-cert.pem"), folder / (name + "-key.pem")};
    writePem(made.certificate, [&](FILE* f) { return PEM_write_X509(f, certificate) == 1; });
    writePem(made.key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

}  // namespace velmora::testing
