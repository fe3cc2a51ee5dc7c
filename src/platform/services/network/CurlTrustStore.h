// CurlTrustStore: the certificates that every TLS connection of the network
// service trusts: OpenSSL's default system store plus the PEM file of the
// extra-CA-file setting. It is read once per process and handed to each new
// TLS context through curl's SSL-context callback, so that a new connection
// does not re-read the system bundle (which limited a process to a few dozen
// new connections per second). When the setting changes, the next request
// builds a new store and the old one goes once no connection uses it.
//
// Reading the system bundle takes a while (a quarter of a second under
// ThreadSanitizer, several times that on starved cores), and the store is
// built ahead, when the network service is made, so an exit may come while it
// is read: it is read one certificate at a time, and once the process exits
// (OpenSslGate closed) the reading stops, so that the thread gives its pass
// back at once. A store cut short is never kept for later requests.
//
// Current() may be called from any thread holding an OpenSslGate pass, as may
// the destruction of the last reference to a store; a store is immutable once
// built and is shared by every connection that uses it.
#pragma once

#include <functional>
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

    // Adds the certificates of the PEM file at `path` to `store`, one at a
    // time, asking `stop` after each. False when it answered true (whatever
    // follows is left unread); a file that cannot be opened adds nothing and
    // gives true. With a pass held.
    static bool AddPemCertificates(x509_store_st* store, const std::string& path,
                                   const std::function<bool()>& stop);

private:
    explicit CurlTrustStore(const std::string& extra_ca_file);

    std::string extra_ca_file_;
    x509_store_st* store_ = nullptr;
    // Every certificate read: the exit did not cut the reading short.
    bool complete_ = false;
};

}  // namespace QuorvaneRarodezirMobile
