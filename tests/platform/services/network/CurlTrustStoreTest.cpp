#include "platform/services/network/CurlTrustStore.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/services/crypto/OpenSslGate.h"
#include "support/LoopbackCertificate.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

struct TrustStoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStoreHandle = std::unique_ptr<X509_STORE, TrustStoreFree>;

int CertificatesIn(X509_STORE* store) {
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
}

// A PEM file of three authorities with a private key between the first two.
std::string WriteThreeAuthorities(const Testing::TempDir& dir) {
    const std::string path = dir.File("bundle.pem");
    const Loopback::CertificateSet first = Loopback::MakeCertificateSet();
    std::ofstream(path) << first.ca_pem << first.key_pem << Loopback::MakeCertificateSet().ca_pem
                        << Loopback::MakeCertificateSet().ca_pem;
    return path;
}

// The bundle is read one certificate at a time, past blocks that hold none,
// and the reading stops when asked: what the exit needs to cut it short.
TEST(CurlTrustStoreTest, AddsEveryCertificateOfABundleUnlessToldToStop) {
    const OpenSslGate::Pass pass = OpenSslGate::Enter();
    ASSERT_TRUE(pass);
    Testing::TempDir dir;
    const std::string bundle = WriteThreeAuthorities(dir);
    struct Case {
        const char* name;
        std::string path;
        int stop_after;  // certificates read before the stop answers true; -1: never
        bool whole;
        int certificates;
    };
    const Case cases[] = {
        {"whole bundle", bundle, -1, true, 3},
        {"stopped after the first", bundle, 1, false, 1},
        {"stopped after the last", bundle, 3, false, 3},
        {"no such file", dir.File("missing.pem"), -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrustStoreHandle store(X509_STORE_new());
        ASSERT_NE(store, nullptr);
        int asked = 0;
        EXPECT_EQ(c.whole, CurlTrustStore::AddPemCertificates(store.get(), c.path,
                                                              [&] { return ++asked == c.stop_after; }));
        EXPECT_EQ(c.certificates, CertificatesIn(store.get()));
    }
}

// Reading the system bundle itself gives the store OpenSSL's own default
// paths give it.
TEST(CurlTrustStoreTest, TheSystemStoreHoldsWhatOpenSslsDefaultPathsLoad) {
    const OpenSslGate::Pass pass = OpenSslGate::Enter();
    ASSERT_TRUE(pass);
    Testing::ScopedPlatformSettings settings;
    PlatformSettings::SetExtraCaFile("");
    TrustStoreHandle expected(X509_STORE_new());
    ASSERT_NE(expected, nullptr);
    X509_STORE_set_default_paths(expected.get());
    const std::shared_ptr<CurlTrustStore> store = CurlTrustStore::Current();
    ASSERT_NE(store->Store(), nullptr);
    EXPECT_GT(CertificatesIn(store->Store()), 0);
    EXPECT_EQ(CertificatesIn(expected.get()), CertificatesIn(store->Store()));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
