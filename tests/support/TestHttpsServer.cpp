#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <fstream>
#include <stdexcept>

#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace TestHttpsServerCertificates {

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
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
    }
}

Key MakeKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "X509V3_EXT_conf_nid");
    const int added = X509_add_ext(cert, extension, -1);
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
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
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
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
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
    Check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

std::string CertificatePem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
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

bool UsePems(SSL_CTX& context, const std::string& certificate_pem, const std::string& key_pem) {
    BIO* cert_bio = BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    Cert cert(PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr));
    Key key(PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr));
    BIO_free(cert_bio);
    BIO_free(key_bio);
    return cert && key && SSL_CTX_use_certificate(&context, cert.get()) == 1 &&
           SSL_CTX_use_PrivateKey(&context, key.get()) == 1;
}

}  // namespace TestHttpsServerCertificates

TestHttpsServer::Reply TestHttpsServer::Redirect(const std::string& location, int status) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", location);
    return reply;
}

std::string TestHttpsServer::Request::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            return header.second;
        }
    }
    return std::string();
}

bool TestHttpsServer::Request::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

TestHttpsServer::TestHttpsServer() : TestHttpsServer(Options()) {}

TestHttpsServer::TestHttpsServer(const Options& options) : options_(options) {
    namespace certs = TestHttpsServerCertificates;
    const certs::Key ca_key = certs::MakeKey();
    const certs::Cert ca = certs::MakeCertificate(ca_key.get(), "Kit Test CA", nullptr, nullptr, "");
    ca_file_ = dir_.File("ca.pem");
    std::ofstream(ca_file_) << certs::CertificatePem(ca.get());

    const certs::Key key = certs::MakeKey();
    const std::string names =
        options_.certificate_without_loopback ? "DNS:wrong-name.invalid" : "IP:127.0.0.1,DNS:localhost";
    if (options_.untrusted_certificate) {
        const certs::Key other_key = certs::MakeKey();
        const certs::Cert other = certs::MakeCertificate(other_key.get(), "Kit Test CA", nullptr, nullptr, "");
        certificate_pem_ = certs::CertificatePem(
            certs::MakeCertificate(key.get(), "127.0.0.1", other.get(), other_key.get(), names).get());
    } else {
        certificate_pem_ =
            certs::CertificatePem(certs::MakeCertificate(key.get(), "127.0.0.1", ca.get(), ca_key.get(), names).get());
    }
    key_pem_ = certs::KeyPem(key.get());
}

TestHttpsServer::~TestHttpsServer() {
    Stop();
}

void TestHttpsServer::SetReply(const std::string& path, const Reply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Route{reply, nullptr};
}

void TestHttpsServer::SetHandler(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Route{Reply(), std::move(handler)};
}

std::map<std::string, TestHttpsServer::Route>::iterator TestHttpsServer::FindPrefixRouteLocked(
    const std::string& path) {
    auto best = routes_.end();
    for (auto it = routes_.begin(); it != routes_.end(); ++it) {
        const std::string& key = it->first;
        if (key.empty() || key.back() != '*') {
            continue;
        }
        const size_t length = key.size() - 1;
        if (path.compare(0, length, key, 0, length) == 0 &&
            (best == routes_.end() || length > best->first.size() - 1)) {
            best = it;
        }
    }
    return best;
}

void TestHttpsServer::Answer(const Request& request, int& status, Headers& headers, std::string& body) {
    Route route;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (options_.record_requests) {
            requests_.push_back(request);
            changed_.notify_all();
        }
        auto found = routes_.find(request.path);
        if (found == routes_.end()) {
            found = FindPrefixRouteLocked(request.path);
        }
        if (found == routes_.end()) {
            route.reply.status = 404;
            route.reply.body = "not found";
        } else {
            route = found->second;
        }
        if (!route.handler && route.reply.delay.count() > 0) {
            changed_.wait_for(lock, route.reply.delay, [this] { return stopping_; });
        }
    }
    const Reply reply = route.handler ? route.handler(request) : route.reply;
    status = reply.status;
    headers = reply.headers;
    body = reply.body;
}

void TestHttpsServer::Start() {
    namespace certs = TestHttpsServerCertificates;
    if (options_.plain_http) {
        server_ = std::make_unique<httplib::Server>();
    } else {
        const std::string cert = certificate_pem_;
        const std::string key = key_pem_;
        server_ = std::make_unique<httplib::SSLServer>(
            [cert, key](SSL_CTX& context) { return certs::UsePems(context, cert, key); });
    }
    if (!server_->is_valid()) {
        ADD_FAILURE() << "test server: TLS set-up failed";
        throw std::runtime_error("test server: TLS set-up failed");
    }
    const size_t threads = options_.threads;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Without TCP_NODELAY each answer on a kept-alive connection waits for the
    // client's delayed acknowledgement (about 21 requests/s).
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(size_t{64} << 20);
    server_->set_keep_alive_max_count(options_.close_after_each_answer ? 1 : 100000);

    auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        request.body = in.body;
        for (const auto& header : in.headers) {
            // cpp-httplib adds these to what arrived; they were not sent.
            if (header.first == "REMOTE_ADDR" || header.first == "REMOTE_PORT" || header.first == "LOCAL_ADDR" ||
                header.first == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(header.first, header.second);
        }
        int status = 200;
        Headers headers;
        std::string body;
        Answer(request, status, headers, body);
        out.status = status;
        std::string content_type = "text/plain";
        for (const auto& header : headers) {
            if (strcasecmp(header.first.c_str(), "Content-Type") == 0) {
                content_type = header.second;
            } else {
                out.headers.emplace(header.first, header.second);
            }
        }
        out.set_content(body, content_type.c_str());
    };
    const std::string any_path = ".*";
    server_->Get(any_path, handler);
    server_->Post(any_path, handler);
    server_->Put(any_path, handler);
    server_->Delete(any_path, handler);

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "test server: no free port on 127.0.0.1";
        throw std::runtime_error("test server: no free port");
    }
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the listener runs would be lost and leave it
    // running, so Start returns only once it is.
    if (!WaitFor([this] { return server_->is_running(); })) {
        ADD_FAILURE() << "test server: the listener did not start";
    }
}

void TestHttpsServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (server_) {
        server_->stop();
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

std::string TestHttpsServer::Url(const std::string& path) const {
    return std::string(options_.plain_http ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TestHttpsServer::Request> TestHttpsServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TestHttpsServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool TestHttpsServer::WaitForRequests(size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
