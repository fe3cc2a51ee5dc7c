// CurlTrustStore: the certificates that every TLS connection of the network
// service trusts: OpenSSL's default system store plus the PEM file of the
// extra-CA-file setting. It is read once per process and handed to each new
// TLS context through curl's SSL-context callback, so that a new connection
// does not re-read the system bundle (which limited a process to a few dozen
// new connections per second). When the setting changes, the next request
// builds a new store and the old one goes once no connection uses it.
//
// Current() may be called from any thread holding an OpenSslGate pass, as may
// the destruction of the last reference to a store; a store is immutable once
// built and is shared by every connection that uses it.
#pragma once

#include <memory>
#include <string>

struct x509_store_st;

namespace QuorvaneRarodezirMobile {

class CurlTrustStore {
public:
    // The store for the current extra-CA-file setting, built on first use.
    // A file that cannot be read logs a warning once and leaves the system
    // store alone.
    static std::shared_ptr<CurlTrustStore> Current();

    ~CurlTrustStore();
    CurlTrustStore(const CurlTrustStore&) = delete;
    CurlTrustStore& operator=(const CurlTrustStore&) = delete;

    // The extra CA file it was built with; empty for none.
    const std::string& ExtraCaFile() const { return extra_ca_file_; }
    // The OpenSSL store (an X509_STORE); a TLS context that keeps it takes its
    // own reference.
    x509_store_st* Store() const { return store_; }

private:
    explicit CurlTrustStore(const std::string& extra_ca_file);

    std::string extra_ca_file_;
    x509_store_st* store_ = nullptr;
};

}  // namespace QuorvaneRarodezirMobile
