// The key-pair library through its C ABI, checked with OpenSSL reading what it made.
#include "keyforge.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, Free>;

class KeyforgeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { key_ = new std::string(Text(fnGenrsa("pw", 0)).get()); }
    static void TearDownTestSuite() { delete key_; }
    static std::string* key_;
};
std::string* KeyforgeTest::key_ = nullptr;

TEST_F(KeyforgeTest, DefaultKeyIsAnEncryptedRsaKeyOf2048Bits) {
    ASSERT_EQ(key_->rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    unsigned char* der = nullptr;
    int length = 0;
    ASSERT_EQ(fnReadPrivateKey("pw", key_->c_str(), &der, &length), KEYFORGE_OK);
    const unsigned char* at = der;
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &at, length);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EXPECT_GE(fnModulusWord(der, length), 0x80000000u);  // the top word of a 2048-bit modulus
    EVP_PKEY_free(key);
    std::free(der);
}

TEST_F(KeyforgeTest, RefusesWeakOrUnprotectedKeys) {
    for (const auto& [password, bits] :
         {std::pair{"pw", 1024}, {"pw", 8193}, {"pw", -2048}, {"", 2048}}) {
        EXPECT_EQ(Text(fnGenrsa(password, bits)), nullptr) << bits << " '" << password << "'";
    }
}

TEST_F(KeyforgeTest, ReadingTellsWrongPasswordFromMissingKey) {
    const std::string truncated = key_->substr(0, key_->size() / 2);
    for (const auto& [password, text, status] : {std::tuple{"pw", key_->c_str(), KEYFORGE_OK},
                                                 {"PW", key_->c_str(), KEYFORGE_BAD_PASSWORD},
                                                 {"pw", truncated.c_str(), KEYFORGE_NO_KEY},
                                                 {"pw", "no key here", KEYFORGE_NO_KEY}}) {
        unsigned char* der = nullptr;
        int length = 0;
        EXPECT_EQ(fnReadPrivateKey(password, text, &der, &length), status) << password;
        std::free(der);
    }
}

TEST_F(KeyforgeTest, EachSubjectPartIsExactlyOneAttribute) {
    const Text pem(fnCreateCertReq("pw", key_->c_str(),
                                   "/2.5.4.3=A\\/2.5.4.3=B\\\\/1.2.3.4=x/2.5.4.10=\xC4\x8C"));
    ASSERT_NE(pem, nullptr);
    BIO* in = BIO_new_mem_buf(pem.get(), -1);
    X509_REQ* request = PEM_read_bio_X509_REQ(in, nullptr, nullptr, nullptr);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(X509_REQ_verify(request, X509_REQ_get0_pubkey(request)), 1);
    const X509_NAME* name = X509_REQ_get_subject_name(request);
    std::vector<std::string> attributes;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        std::string oid(80, '\0');
        oid.resize(OBJ_obj2txt(oid.data(), 80, X509_NAME_ENTRY_get_object(entry), 1));
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        attributes.push_back(
            oid + "=" +
            std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        ASN1_STRING_length(value)));
    }
    EXPECT_EQ(attributes, (std::vector<std::string>{"2.5.4.3=A/2.5.4.3=B\\", "1.2.3.4=x",
                                                    "2.5.4.10=\xC4\x8C"}));
    X509_REQ_free(request);
    BIO_free(in);

    for (const char* bad : {"2.5.4.3=x", "/CN=x", "/2.5.4.3", "/2.5.4.3=x\\", "/2.5.4.6=CZE"}) {
        EXPECT_EQ(Text(fnCreateCertReq("pw", key_->c_str(), bad)), nullptr) << bad;
    }
}

}  // namespace
