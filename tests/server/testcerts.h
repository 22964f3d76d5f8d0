/*
 * TestCa makes a P-256 key and a self-signed CA certificate when it is constructed. Each issue()
 * call makes a new key pair, has make() build a server certificate signed with the CA key, and
 * writes the certificate and key as PEM. make() builds both kinds of certificate: with no issuer
 * the certificate signs itself. writeCa exports the CA certificate so that a client can trust the
 * server certificates it issued.
 */
#pragma once

// A throwaway certificate authority for TLS tests, made with OpenSSL in the test itself: a CA and
// server certificates with chosen names and validity, written as PEM files.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QString>

#include <cstdio>
#include <memory>
#include <string>

namespace testing {

// Owns the CA key and certificate for its whole lifetime, and each unique_ptr frees its object
// with the matching OpenSSL free function.
class TestCa
{
public:
    // key_ is declared before cert_, so it is built first and key_.get() is valid when make()
    // runs. The CA is self-signed, valid from one day ago to 30 days ahead, and has no alternative
    // names.
    TestCa()
        : key_(EVP_EC_gen("P-256"), EVP_PKEY_free),
          cert_(make("Pim Test CA", key_.get(), nullptr, nullptr, -1, 30, "", true), X509_free)
    {}

    // A server certificate signed by this CA, valid from `fromDays` to `toDays` around now, with
    // `altNames` such as "DNS:localhost,IP:127.0.0.1"; writes certFile and keyFile.
    bool issue(const QString& certFile, const QString& keyFile, const std::string& altNames,
               long fromDays = -1, long toDays = 30) const
    {
        // Every issued certificate gets a key of its own. The key is freed on return, whether or
        // not the write succeeded.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            make("pim-merchantd", key.get(), key_.get(), cert_.get(), fromDays, toDays, altNames, false),
            X509_free);
        // The checks stop at the first failure: if make() gave null nothing is written, and the
        // key file is written only after the certificate file was written.
        return cert && writeCert(certFile, cert.get()) && writeKey(keyFile, key.get());
    }
    bool writeCa(const QString& file) const { return writeCert(file, cert_.get()); }

private:
    static X509* make(const char* commonName, EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, long fromDays,
                      long toDays, const std::string& altNames, bool ca)
    {
        X509* x = X509_new();
        X509_set_version(x, 2);
        // The serial is static, so it is shared by every TestCa in the process. It is incremented
        // before use, so the first certificate gets 2 and later ones get distinct numbers.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
        // Offsets are in seconds from now. fromDays -1 gives -86400, and toDays 30 gives
        // 2,592,000. A negative toDays therefore makes a certificate that has already expired.
        X509_gmtime_adj(X509_getm_notBefore(x), fromDays * 86400);
        X509_gmtime_adj(X509_getm_notAfter(x), toDays * 86400);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
        auto add = [&](int nid, const std::string& value) {
            // A value that fails to parse returns null, and that extension is then left out
            // without any error.
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            if (ext) {
                X509_add_ext(x, ext, -1);
                X509_EXTENSION_free(ext);
            }
        };
        add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        // Only the CA may sign certificates. A server certificate may only make digital
        // signatures.
        add(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
        if (!ca) {
            add(NID_ext_key_usage, "serverAuth");
            if (!altNames.empty())
                add(NID_subject_alt_name, altNames);
        }
        X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
        return x;
    }
    static bool writeCert(const QString& file, X509* cert)
    {
        FILE* f = std::fopen(file.toLocal8Bit().constData(), "w");
        const bool ok = f && PEM_write_X509(f, cert) == 1;
        if (f)
            std::fclose(f);
        return ok;
    }
    static bool writeKey(const QString& file, EVP_PKEY* key)
    {
        FILE* f = std::fopen(file.toLocal8Bit().constData(), "w");
        // A null cipher writes the private key unencrypted, so it can be read without a
        // passphrase.
        const bool ok = f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (f)
            std::fclose(f);
        return ok;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::unique_ptr<X509, decltype(&X509_free)> cert_;
};

} // namespace testing
