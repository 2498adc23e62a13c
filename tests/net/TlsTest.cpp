// SPDX-License-Identifier: GPL-3.0-or-later
// Requests over TLS: a server whose certificate no trusted authority signed is refused, so no
// request (and no cookie) goes to it; and a request that began on TLS never follows a redirect
// off it.
#include "net/Request.h"

#include "platform/Text.h"
#include "support/RecordingServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using KorvelSoft::Testing::RecordingServer;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes a fresh key and a self-signed certificate for 127.0.0.1 (its name and its address) as
// PEM files. The certificate is its own authority: a client that trusts it reaches the server.
void WriteSelfSigned(const std::string& certificatePath, const std::string& keyPath) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_RSA_gen(2048));
    ASSERT_NE(key, nullptr);
    std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionDeleter> address(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    ASSERT_NE(address, nullptr);
    ASSERT_EQ(X509_add_ext(certificate.get(), address.get(), -1), 1);
    ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);

    std::unique_ptr<std::FILE, FileCloser> certificateFile(
        std::fopen(certificatePath.c_str(), "w"));
    std::unique_ptr<std::FILE, FileCloser> keyFile(std::fopen(keyPath.c_str(), "w"));
    ASSERT_TRUE(certificateFile && keyFile);
    ASSERT_EQ(PEM_write_X509(certificateFile.get(), certificate.get()), 1);
    ASSERT_EQ(PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
              1);
}

// An https server on 127.0.0.1 with a fresh self-signed certificate, and a plain http server
// beside it. On the https server "/plain" answers "{}", "/to-plain" redirects to the plain
// server's "/landing" and "/to-tls" to its own "/plain".
class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("korvel-tls-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder_);
        certificate_ = (folder_ / "cert.pem").string();
        const std::string key = (folder_ / "key.pem").string();
        ASSERT_NO_FATAL_FAILURE(WriteSelfSigned(certificate_, key));

        tls_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key.c_str());
        ASSERT_TRUE(tls_->is_valid());
        tls_->Get("/plain", [this](const httplib::Request&, httplib::Response& response) {
            ++tlsAnswered_;
            response.set_content("{}", "application/json");
        });
        // A redirect off TLS, setting a cookie that must not travel in clear, and one on it.
        tls_->Get("/to-plain", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "skey=secret");
            response.set_redirect(plain_.Address() + "/landing");
        });
        tls_->Get("/to-tls", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/plain");
        });
        const int port = tls_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        tlsAddress_ = "https://127.0.0.1:" + std::to_string(port);
        thread_ = std::thread([this] { tls_->listen_after_bind(); });
        while (!tls_->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void TearDown() override {
        if (thread_.joinable()) {
            tls_->stop();
            thread_.join();
        }
        std::filesystem::remove_all(folder_);
    }

    // A session that trusts the test certificate, or only the system's authorities.
    KorvelSoft::Settings Local(bool trustTestCertificate) const {
        KorvelSoft::Settings settings;
        settings.connectTimeoutMs = 2000;
        settings.transferTimeoutMs = 5000;
        if (trustTestCertificate) {
            settings.tlsAuthorities = certificate_;
        }
        return settings;
    }

    std::filesystem::path folder_;
    std::string certificate_;
    std::unique_ptr<httplib::SSLServer> tls_;
    std::string tlsAddress_;
    std::thread thread_;
    std::atomic<int> tlsAnswered_{0};
    RecordingServer plain_;
};

TEST_F(TlsTest, UntrustedCertificateIsRefused) {
    KorvelSoft::Net::Request session(Local(false));
    std::string body;
    KorvelSoft::Failure failure;
    EXPECT_FALSE(session.Get(tlsAddress_ + "/plain", body, &failure));
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::Transport);
    EXPECT_NE(KorvelSoft::Utf16ToUtf8(failure.text).find("certificate"), std::string::npos)
        << KorvelSoft::Utf16ToUtf8(failure.text);
    EXPECT_EQ(tlsAnswered_.load(), 0);
}

TEST_F(TlsTest, RedirectNeverLeavesTls) {
    plain_.Reply("/landing", "{}");
    plain_.On("/up", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(tlsAddress_ + "/plain");
    });

    using KorvelSoft::FailureKind;
    struct Case {
        std::string url;
        FailureKind kind; // None: received
    };
    const Case cases[] = {
        {tlsAddress_ + "/to-plain", FailureKind::InsecureRedirect}, // https -> http
        {plain_.Address() + "/up", FailureKind::None},              // http -> https
        {tlsAddress_ + "/to-tls", FailureKind::None},               // https -> https
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const bool received = c.kind == FailureKind::None;
        KorvelSoft::Net::Request session(Local(true));
        std::string body;
        KorvelSoft::Failure failure;
        EXPECT_EQ(session.Get(c.url, body, &failure), received)
            << KorvelSoft::Utf16ToUtf8(failure.text);
        EXPECT_EQ(body, received ? "{}" : "");
        EXPECT_EQ(failure.kind, c.kind) << KorvelSoft::Utf16ToUtf8(failure.text);
        EXPECT_EQ(failure.text.empty(), received);
    }
    for (const auto& request : plain_.Requests()) {
        EXPECT_NE(request.path, "/landing");
    }
    EXPECT_EQ(tlsAnswered_.load(), 2);
}

} // namespace
