/*
 * Builds throwaway X.509 certificates in memory and hands them over as PEM text, or loads such
 * text into a TLS context. MakeCertificateSet makes a self-signed authority first, then a server
 * key and a certificate signed by an authority, since the signer's name and key must exist before
 * the leaf can be issued. Key and Cert own the OpenSSL objects throughout, so they are released
 * when Check throws halfway. UseCertificate is the way back, from PEM to a server's context.
 */
#include "support/LoopbackCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace Loopback {

namespace LoopbackCertificateDetail {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("loopback certificate: ") + what + " failed");
    }
}

Key MakeKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

// Builds one extension from OpenSSL's configuration syntax and appends it to the certificate. The
// context lets the value draw on both certificates: "hash" reads the subject's public key,
// "keyid:always" the issuer's key identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "X509V3_EXT_conf_nid");
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so this one is freed here, ahead of the check that may throw.
    X509_EXTENSION_free(extension);
    Check(added == 1, "X509_add_ext");
}

// A certificate for `key` named `common_name`, signed by the issuer (itself
// when `issuer` is null). `alt_names` is a subjectAltName list for a leaf;
// empty for a CA.
Cert MakeCertificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                     const std::string& alt_names) {
    Cert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    // Clearing the top bit keeps the serial within 16 bytes in DER, which would otherwise put a
    // zero byte in front to keep it positive; a first byte of 0x9C becomes 0x1C.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject name must be set before it is
    // copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // The subject key identifier goes first: when the certificate signs itself, the authority key
    // identifier on the next line is read from it.
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (alt_names.empty()) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, alt_names.c_str());
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's length, or 0 on failure.
    Check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

std::string CertificatePem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text is copied out before the BIO is freed.
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace LoopbackCertificateDetail

CertificateSet MakeCertificateSet(const CertificateOptions& options) {
    namespace detail = LoopbackCertificateDetail;
    const detail::Key ca_key = detail::MakeKey();
    const detail::Cert ca = detail::MakeCertificate(ca_key.get(), "Kit Loopback CA", nullptr, nullptr, "");
    CertificateSet set;
    set.ca_pem = detail::CertificatePem(ca.get());
    const detail::Key key = detail::MakeKey();
    // The other authority bears the same name as the one in ca_pem but has its own key. The issuer
    // name therefore matches while the signature does not, so a client trusting ca_pem has to
    // refuse the certificate on its signature or key identifier, not on an unknown name.
    if (options.signed_by_other_ca) {
        const detail::Key other_key = detail::MakeKey();
        const detail::Cert other = detail::MakeCertificate(other_key.get(), "Kit Loopback CA", nullptr, nullptr, "");
        set.certificate_pem = detail::CertificatePem(
            detail::MakeCertificate(key.get(), "127.0.0.1", other.get(), other_key.get(), options.alt_names).get());
    } else {
        set.certificate_pem = detail::CertificatePem(
            detail::MakeCertificate(key.get(), "127.0.0.1", ca.get(), ca_key.get(), options.alt_names).get());
    }
    set.key_pem = detail::KeyPem(key.get());
    return set;
}

bool UseCertificate(SSL_CTX& context, const std::string& certificate_pem, const std::string& key_pem) {
    // These BIOs read the strings in place without copying, so they are used and freed while the
    // strings are alive.
    BIO* cert_bio = BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    LoopbackCertificateDetail::Cert cert(PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr));
    LoopbackCertificateDetail::Key key(PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr));
    BIO_free(cert_bio);
    BIO_free(key_bio);
    // The certificate goes in before the key, so that OpenSSL compares the two and refuses a key
    // that does not belong to it. The context takes its own references, which lets cert and key be
    // released on return.
    return cert && key && SSL_CTX_use_certificate(&context, cert.get()) == 1 &&
           SSL_CTX_use_PrivateKey(&context, key.get()) == 1;
}

}  // namespace Loopback
}  // namespace QuorvaneRarodezirMobile
