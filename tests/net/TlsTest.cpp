// A TLS server whose certificate no trusted authority signed is refused, so no request (and no
// cookie) goes to it.
#include "net/Request.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes a fresh key and a self-signed certificate for 127.0.0.1 as PEM files.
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
    ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);

    std::unique_ptr<std::FILE, FileCloser> certificateFile(
        std::fopen(certificatePath.c_str(), "w"));
    std::unique_ptr<std::FILE, FileCloser> keyFile(std::fopen(keyPath.c_str(), "w"));
    ASSERT_TRUE(certificateFile && keyFile);
    ASSERT_EQ(PEM_write_X509(certificateFile.get(), certificate.get()), 1);
    ASSERT_EQ(PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
              1);
}

TEST(Tls, UntrustedCertificateIsRefused) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("korvel-tls-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    const std::string certificate = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    WriteSelfSigned(certificate, key);

    bool answered = false;
    {
        httplib::SSLServer server(certificate.c_str(), key.c_str());
        ASSERT_TRUE(server.is_valid());
        server.Get("/plain", [&answered](const httplib::Request&, httplib::Response& response) {
            answered = true;
            response.set_content("{}", "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread thread([&server] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        KorvelSoft::Settings settings;
        settings.connectTimeoutMs = 2000;
        settings.transferTimeoutMs = 5000;
        KorvelSoft::Net::Request session(settings);
        std::string body;
        std::u16string failure;
        EXPECT_FALSE(
            session.Get("https://127.0.0.1:" + std::to_string(port) + "/plain", body, &failure));
        EXPECT_NE(KorvelSoft::Utf16ToUtf8(failure).find("certificate"), std::string::npos)
            << KorvelSoft::Utf16ToUtf8(failure);

        server.stop();
        thread.join();
    }
    EXPECT_FALSE(answered);
    std::filesystem::remove_all(folder);
}

} // namespace
