// libcrypto opened on first use.
#include "kvn_common/lazycrypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Goes through the loader's function pointers alone, so a digest that comes out right shows that
// they can be called. A failed fetch or digest gives an empty string, which matches no expected
// sum.
std::string md5Hex(const kvn::CryptoFunctions& c, const std::string& text)
{
    EVP_MD* md5 = c.EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (!md5)
        return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const int ok = c.EVP_Digest(text.data(), text.size(), digest, &length, md5, nullptr);
    // Released before the result is looked at, so a failed digest frees it too.
    c.EVP_MD_free(md5);
    std::string hex;
    for (unsigned int i = 0; ok == 1 && i < length; ++i) {
        static const char digits[] = "0123456789abcdef";
        // High half first: the byte 0xd4 gives "d", then "4".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

TEST(LazyCrypto, LoadsOnFirstUseAndKeepsTheFunctions)
{
    // A loader of the test's own, not the shared lazyCrypto(), so the check for nothing loaded
    // does not depend on what ran earlier in the process.
    kvn::LazyCrypto loader;
    EXPECT_EQ(loader.ifLoaded(), nullptr) << "nothing is loaded before the first use";
    const kvn::CryptoFunctions* c = loader.functions();
    ASSERT_NE(c, nullptr) << loader.error();
    EXPECT_EQ(loader.ifLoaded(), c);
    EXPECT_EQ(loader.functions(), c);
    EXPECT_TRUE(loader.error().empty()) << loader.error();
    EXPECT_EQ(c->OPENSSL_version_major(), unsigned(OPENSSL_VERSION_MAJOR));
    // RFC 1321's test suite.
    EXPECT_EQ(md5Hex(*c, ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex(*c, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(loader.defaultFiles().front(), "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR));
    EXPECT_EQ(&kvn::lazyCrypto(), &kvn::lazyCrypto());
}

// A file that is missing, and one that is a library but not libcrypto:
// no functions, and an error that names the file and what went wrong.
TEST(LazyCrypto, NoUsableFileGivesNoFunctionsAndSaysWhy)
{
    // Each text in said must occur somewhere in error(). In the third case the leading "; " also
    // pins how the causes of two files are joined, in the order the files were tried.
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> said;
    } cases[] = {
        {{"libkvn-no-such-crypto.so.3"}, {"libkvn-no-such-crypto.so.3", "No such file"}},
        {{"libz.so.1"}, {"libz.so.1: no function OPENSSL_version_major"}},
        {{"libkvn-no-such-crypto.so.3", "libz.so.1"},
         {"libkvn-no-such-crypto.so.3", "; libz.so.1: no function OPENSSL_version_major"}},
        {{}, {"no libcrypto file to open"}},
    };
    for (const auto& c : cases) {
        kvn::LazyCrypto loader(c.files);
        EXPECT_EQ(loader.functions(), nullptr);
        EXPECT_EQ(loader.functions(), nullptr) << "a failed load stays failed";
        EXPECT_EQ(loader.ifLoaded(), nullptr);
        for (const std::string& s : c.said)
            EXPECT_NE(loader.error().find(s), std::string::npos) << loader.error() << " lacks " << s;
    }
}

// A missing first file leaves the next one to load.
TEST(LazyCrypto, FallsBackToTheNextFile)
{
    // The first name fails and the second loads. The error must then be empty: the first file's
    // failure is not reported once a later one succeeds.
    kvn::LazyCrypto loader({"libkvn-no-such-crypto.so.3", kvn::LazyCrypto::defaultFiles().front()});
    const kvn::CryptoFunctions* c = loader.functions();
    ASSERT_NE(c, nullptr) << loader.error();
    EXPECT_TRUE(loader.error().empty()) << loader.error();
    EXPECT_EQ(md5Hex(*c, "abc"), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
