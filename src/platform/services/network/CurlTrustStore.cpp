#include "platform/services/network/CurlTrustStore.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"
#include "platform/os/PlatformSettings.h"

namespace QuorvaneRarodezirMobile {

CurlTrustStore::CurlTrustStore(const std::string& extra_ca_file)
    : extra_ca_file_(extra_ca_file), store_(X509_STORE_new()) {
    if (store_ == nullptr) {
        return;
    }
    X509_STORE_set_default_paths(store_);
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
        current->reset(new CurlTrustStore(extra_ca_file));
    }
    return *current;
}

}  // namespace QuorvaneRarodezirMobile
