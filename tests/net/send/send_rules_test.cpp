// The rules the send task is made of, each where a literal reading would go wrong: the
// challenge scheme, the server's encoded words, the page's header lines, what the log may
// show and the certificate key of a URL.
#include <gtest/gtest.h>

#include "core/base64/base64_coder.h"
#include "net/send/data_box_login.h"
#include "net/send/data_box_settings.h"
#include "net/send/page_headers.h"
#include "net/send/send_driver.h"
#include "net/transfer/client_cert_map.h"
#include "platform/settings/settings_store.h"
#include "test_support.h"

namespace quillbox::net {
namespace {

TEST(SendRulesTest, ChallengeSchemeAndLoginType) {
    const std::string longDigest = "Digest realm=\"" + std::string(200, 'r') + "\", nonce=\"n\"";
    const struct {
        std::optional<std::string> header;
        int scheme;
    } schemes[] = {
        {std::nullopt, kSchemeNoChallenge},
        {"Basic realm=x", kSchemeBasic},
        {"digest qop=auth", kSchemeDigest},
        {longDigest, kSchemeDigest},
        {"HOTP", kSchemeHotp},
        {"TOTPSendSMS", kSchemeTotpSendSms},
        {"totpx", kSchemeTotp},
        {"Negotiate", kSchemeUnknown},
        {"", kSchemeUnknown},
    };
    for (const auto& c : schemes)
        EXPECT_EQ(ChallengeScheme(c.header), c.scheme) << c.header.value_or("(none)");

    EXPECT_EQ(LoginStateFromText("SMS"), kLoginSms);
    EXPECT_EQ(LoginStateFromText("unknown"), kLoginNotDataBox);
}

TEST(SendRulesTest, ServerMessageJoinsEncodedWordsOnly) {
    auto word = [](const std::string& text) {
        return "=?UTF-8?B?" + Base64Coder::EncodeBytes(text) + "?=";
    };
    EXPECT_EQ(DecodeServerMessage(word("Chybn\xC3\xBD k\xC3\xB3"
                                       "d.") +
                                  " " + word(" Zkuste to znovu.")),
              "Chybn\xC3\xBD k\xC3\xB3"
              "d. Zkuste to znovu.");
    EXPECT_EQ(DecodeServerMessage("plain text, no words"), "");
    EXPECT_EQ(DecodeServerMessage("=?UTF-8?B?unterminated"), "");
    // Bytes that are no UTF-8 show as replacement characters, never as broken text.
    EXPECT_EQ(DecodeServerMessage(word("a\xFF")), "a\xEF\xBF\xBD");
    EXPECT_EQ(DecodeServerMessage(word(std::string(3000, 'x'))).size(), 1048u);
}

TEST(SendRulesTest, PageHeadersKeepOnlyWellFormedLinesTheTransportDoesNotOwn) {
    EXPECT_EQ(CleanPageHeaders("X-Form: 1\nContent-Length: 5\r\nbroken line\r\n"
                               "Bad Name: x\r\nHost: evil\r\nX-Two:  a b\r\n"
                               "transfer-encoding: chunked\r\nX-Nul: a\x01"
                               "b\r\nX-Empty:\r\n"),
              "X-Form: 1\r\nX-Two:  a b\r\nX-Empty:");
    EXPECT_EQ(CleanPageHeaders(""), "");
}

TEST(SendRulesTest, LogsMaskCredentialsAndCookies) {
    EXPECT_EQ(MaskedHeaders("Accept: */*\r\nauthorization: Basic YTpi\r\nCookie: s=1\nX: y"),
              "Accept: */*\r\nauthorization: ***\r\nCookie: ***\nX: y");
    EXPECT_EQ(MaskedUrl("https://jana:heslo@box.example/p?q=a@b"),
              "https://***@box.example/p?q=a@b");
    EXPECT_EQ(MaskedUrl("https://box.example/p?q=a@b"), "https://box.example/p?q=a@b");
}

TEST(SendRulesTest, CertificateKeyOfAUrl) {
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://h/a/b", "https://h/a"},
        {"https://h/a", "https://h"},
        {"https://h", "https://h"},
        {"https://h/a/b/", "https://h/a"},
        {"/", ""},
        {"x", "x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CertKeyFromUrl(c.url), c.key) << c.url;
}

// The service's hosts are an administrator's to set; the built-in ones hold until then.
TEST(SendRulesTest, DataBoxHostsComeFromTheMachineSettings) {
    EXPECT_TRUE(IsDataBoxHost("WS1.czebox.cz"));
    test::TempDir dir;
    test::WriteFile(dir / "machine.ini",
                    "[Software\\Kestrelsoft\\Quillbox Signing Extension\\Settings]\n"
                    "DataBoxHosts=sz:ws.box.localhost\n");
    settings::IniSettingsStore store((dir / "user.ini").string(), (dir / "machine.ini").string());
    settings::SetSettingsStore(&store);
    EXPECT_TRUE(IsDataBoxHost("ws.box.localhost"));
    EXPECT_FALSE(IsDataBoxHost("ws1.czebox.cz"));
    settings::SetSettingsStore(nullptr);
}

}  // namespace
}  // namespace quillbox::net
