/*
 * Covers hashing a password to an encoded Argon2id string, checking a password against such a
 * string, and telling when a stored one should be renewed. Strings come both from HashPassword and
 * directly from the argon2 library, so the two must agree on the format. Malformed or foreign
 * strings have to be answered with false.
 */
#include "util/password_hash.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>

namespace pellix::util {
namespace {

TEST(PasswordHash, VerifiesItsOwnHashesAndTheReferenceForm) {
    const std::string hash = HashPassword("correct horse");
    // Pins the default costs: 7168 KiB of memory, five passes and one lane. Changing them makes
    // this line fail.
    ASSERT_TRUE(hash.starts_with("$argon2id$v=19$m=7168,t=5,p=1$")) << hash;
    EXPECT_TRUE(IsArgon2idHash(hash));
    EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
    EXPECT_FALSE(VerifyPassword(hash, "correct horsE"));
    EXPECT_FALSE(VerifyPassword(hash, ""));
    EXPECT_FALSE(NeedsRehash(hash));
    EXPECT_NE(HashPassword("correct horse"), hash);  // a fresh salt

    // The form the reference implementation writes, with other costs.
    char reference[128];
    const std::string salt = "somesaltsomesalt";
    // Two passes, 1024 KiB, four lanes and a 24-byte hash: verifying must take the costs from the
    // string rather than assume the defaults.
    ASSERT_EQ(argon2id_hash_encoded(2, 1024, 4, "password", 8, salt.data(), salt.size(), 24, reference,
                                    sizeof reference),
              ARGON2_OK);
    EXPECT_TRUE(VerifyPassword(reference, "password")) << reference;
    EXPECT_FALSE(VerifyPassword(reference, "passwore"));
    // A string can verify and still need a rehash, because its costs differ from the defaults.
    EXPECT_TRUE(NeedsRehash(reference));
    EXPECT_TRUE(NeedsRehash("5f4dcc3b5aa765d61d8327deb882cf99"));
}

TEST(PasswordHash, RefusesWhatIsNotAUsableArgon2idString) {
    const std::string good = HashPassword("pw");
    const std::string tail = good.substr(good.find("$", 30));  // "$salt$hash"
    const std::string cases[] = {
        "",
        "5f4dcc3b5aa765d61d8327deb882cf99",                    // an MD5 of older versions
        "$argon2i$v=19$m=7168,t=5,p=1" + tail,                 // another variant
        "$argon2id$v=16$m=7168,t=5,p=1" + tail,                // another version
        "$argon2id$v=19$m=7168,t=5" + tail,                    // a cost missing
        "$argon2id$v=19$m=x,t=5,p=1" + tail,
        "$argon2id$v=19$m=4194304,t=5,p=1" + tail,             // 4 GiB: never allocated
        "$argon2id$v=19$m=7168,t=1000,p=1" + tail,
        "$argon2id$v=19$m=7168,t=0,p=1" + tail,
        "$argon2id$v=19$m=7168,t=5,p=1$c2FsdA$",               // no hash
        "$argon2id$v=19$m=7168,t=5,p=1$!!!!$" + tail.substr(1),  // not base64
    };
    // Both functions must return false for these strings; an exception would fail the test as
    // well.
    for (const std::string& stored : cases) {
        EXPECT_FALSE(IsArgon2idHash(stored)) << stored;
        EXPECT_FALSE(VerifyPassword(stored, "pw")) << stored;
    }
}

}  // namespace
}  // namespace pellix::util
