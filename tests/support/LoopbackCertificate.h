// LoopbackCertificate: a certificate authority and a server certificate made
// with OpenSSL at run time, for HTTPS servers on 127.0.0.1 that clients trust
// only through the extra-CA platform setting (verification stays on). Used by
// the tests' server (TestHttpsServer) and the demo's collector; it needs no
// test framework.
//
// Plain functions over values; any thread may call them.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace QuorvaneRarodezirMobile {
namespace Loopback {

struct CertificateSet {
    // The authority's certificate (PEM), to write to a file for clients.
    std::string ca_pem;
    // The server's certificate and private key (PEM).
    std::string certificate_pem;
    std::string key_pem;
};

struct CertificateOptions {
    // subjectAltName of the server certificate.
    std::string alt_names = "IP:127.0.0.1,DNS:localhost";
    // The server certificate is signed by another authority than ca_pem.
    bool signed_by_other_ca = false;
};

// A fresh P-256 authority and a server certificate it signed, valid from an
// hour ago for a week. Throws std::runtime_error when OpenSSL fails.
CertificateSet MakeCertificateSet(const CertificateOptions& options = CertificateOptions());

// Loads a certificate and key (PEM) into a server's TLS context; false when
// either does not parse or OpenSSL refuses them.
bool UseCertificate(SSL_CTX& context, const std::string& certificate_pem, const std::string& key_pem);

}  // namespace Loopback
}  // namespace QuorvaneRarodezirMobile
