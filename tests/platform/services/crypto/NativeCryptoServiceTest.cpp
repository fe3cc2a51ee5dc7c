/*
 * Checks the hash and UUID functions of the native crypto service against fixed vectors, the
 * version 4 layout and a random generator that fails.
 */
#include "platform/services/crypto/NativeCryptoService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace {

TEST(NativeCryptoServiceTest, Sha256GivesThePublishedVectors) {
    const auto service = CreateNativeCryptoService();
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", service->GetSha256Hash(""));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", service->GetSha256Hash("abc"));
    // Bytes are hashed as they stand, an embedded NUL included.
    EXPECT_NE(service->GetSha256Hash("a"), service->GetSha256Hash(std::string("a\0", 2)));
}

TEST(NativeCryptoServiceTest, UuidsAreVersion4InUpperCaseAndTheirBytesMatchTheText) {
    const auto service = CreateNativeCryptoService();
    const auto first = service->GetRandomUuid();
    const auto second = service->GetRandomUuid();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first->GetString(), second->GetString());

    const std::string text = first->GetString();
    // Asking again must give the same text: the value belongs to the object and is not drawn anew
    // at each call.
    EXPECT_EQ(text, first->GetString());
    ASSERT_EQ(36u, text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {  // positions 9, 14, 19 and 24 counting from 1
            EXPECT_EQ('-', text[i]);
        } else {
            EXPECT_NE(std::string::npos, std::string("0123456789ABCDEF").find(text[i]));
        }
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, whose top
    // two bits are 10, which leaves only 8, 9, A or B.
    EXPECT_EQ('4', text[14]);
    EXPECT_NE(std::string::npos, std::string("89AB").find(text[19]));

    uint8_t bytes[16];
    first->GetBytes(bytes);
    std::string fromBytes;
    for (int i = 0; i < 16; ++i) {
        // Dashes go in before bytes 4, 6, 8 and 10, which puts them at text positions 8, 13, 18
        // and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            fromBytes += '-';
        }
        // Two digits and the NUL that snprintf adds.
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02X", bytes[i]);
        fromBytes += hex;
    }
    EXPECT_EQ(text, fromBytes);
}

TEST(NativeCryptoServiceTest, AFailingGeneratorGivesNoUuid) {
    // The buffer is left unfilled, so no UUID may be made from it.
    const NativeCryptoService service([](uint8_t*, size_t) { return false; });
    EXPECT_FALSE(service.GetRandomUuid());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
