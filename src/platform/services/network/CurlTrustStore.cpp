#include "platform/services/network/CurlTrustStore.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/crypto/OpenSslGate.h"

namespace QuorvaneRarodezirMobile {

CurlTrustStore::CurlTrustStore(const std::string& extra_ca_file)
    : extra_ca_file_(extra_ca_file), store_(X509_STORE_new()) {
    if (store_ == nullptr) {
        return;
    }
    // What X509_STORE_set_default_paths sets up, with the default bundle read
    // here (one certificate at a time) in place of its file lookup: the
    // folder and store lookups only look when an issuer is wanted.
    const char* bundle = secure_getenv(X509_get_default_cert_file_env());
    complete_ = AddPemCertificates(store_, bundle != nullptr ? bundle : X509_get_default_cert_file(),
                                   [] { return OpenSslGate::IsClosed(); });
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store_, X509_LOOKUP_hash_dir())) {
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    }
    if (X509_LOOKUP* stores = X509_STORE_add_lookup(store_, X509_LOOKUP_store())) {
        X509_LOOKUP_add_store(stores, nullptr);
    }
    ERR_clear_error();
    if (!complete_) {
        return;
    }
    if (!extra_ca_file_.empty() && X509_STORE_load_file(store_, extra_ca_file_.c_str()) != 1) {
        Log::Warning("NativeNetworkService", "The extra CA file %s could not be read; only the system store is trusted",
                     extra_ca_file_);
    }
    // OpenSSL fills a certificate's extension cache the first time it checks
    // an issuer; done here, before any connection shares the store, so that
    // concurrent handshakes only read the certificates.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store_);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (certificate != nullptr) {
            X509_check_purpose(certificate, -1, 0);
        }
    }
}

bool CurlTrustStore::AddPemCertificates(x509_store_st* store, const std::string& path,
                                        const std::function<bool()>& stop) {
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (file == nullptr) {
        ERR_clear_error();
        return true;
    }
    bool whole = true;
    // Reads past blocks that hold no certificate; the end of the file reads
    // as an error, cleared below.
    while (X509* certificate = PEM_read_bio_X509_AUX(file, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
        if (stop()) {
            whole = false;
            break;
        }
    }
    BIO_free(file);
    ERR_clear_error();
    return whole;
}

CurlTrustStore::~CurlTrustStore() {
    X509_STORE_free(store_);
}

std::shared_ptr<CurlTrustStore> CurlTrustStore::Current() {
    static std::mutex mutex;
    // Never destroyed: a network thread may ask for it while the process exits.
    static NoDestructor<std::shared_ptr<CurlTrustStore>> current;  // guarded by mutex
    const std::string extra_ca_file = PlatformSettings::GetExtraCaFile();
    std::lock_guard<std::mutex> lock(mutex);
    if (!*current || (*current)->extra_ca_file_ != extra_ca_file) {
        std::shared_ptr<CurlTrustStore> made(new CurlTrustStore(extra_ca_file));
        if (!made->complete_) {
            // The exit cut it short: no later request may trust it.
            return made;
        }
        *current = std::move(made);
    }
    return *current;
}

}  // namespace QuorvaneRarodezirMobile
