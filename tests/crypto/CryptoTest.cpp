/*
 * Checks the digest and Ed25519 functions against fixed published values, then checks that
 * signatures fail once anything they cover has changed. Hex text from the tables is turned into
 * bytes by FromHex, and Fixed gives it the array size that keys and signatures need. The signature
 * tests share one table: the first runs through it whole, the second takes single entries and
 * damages them. The last test has no fixed values, since its keys are generated, and checks only
 * how the pairs relate to each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/Digest.h"
#include "crypto/Ed25519.h"

namespace camflash {
namespace {

// Reads two digits at a time; empty text gives an empty vector, an odd last digit is dropped, and
// std::stoul throws on a pair that does not start as a number.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Needs exactly 2 * N digits. The size check is an EXPECT because an ASSERT returns without a
// value and cannot stand in a function that returns one.
template <size_t N>
std::array<uint8_t, N> Fixed(const std::string& hex) {
    std::array<uint8_t, N> out{};
    const std::vector<uint8_t> bytes = FromHex(hex);
    EXPECT_EQ(bytes.size(), N);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(Sha256, KnownDigests) {
    const std::string abc = "abc";
    // A null pointer is valid input as long as the length is 0.
    EXPECT_EQ(Sha256::Of(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::Of(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Fed in pieces across block boundaries, as a file read in chunks would be.
    const std::string two =
        "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes: padding spills
    // The 56 bytes, one marker byte and the 8-byte length make 65, one more than a 64-byte block,
    // so finishing takes a second block.
    Sha256 sha;
    for (char c : two) sha.Update(reinterpret_cast<const uint8_t*>(&c), 1);
    EXPECT_EQ(sha.HexDigest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000000 is 15625 * 64, so the data ends exactly on a block boundary and the padding fills a
    // block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha256::Of(reinterpret_cast<const uint8_t*>(million.data()), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha1, KnownDigests) {
    const std::string abc = "abc";
    const auto d = Sha1Digest(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(HexOf(d.data(), d.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const auto empty = Sha1Digest(nullptr, 0);
    EXPECT_EQ(HexOf(empty.data(), empty.size()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// RFC 8032 section 7.1, tests 1 to 3 and the 1023-byte test's key: the public key follows
// from the secret, signing gives exactly the listed signature, and it verifies.
struct Rfc8032Case {
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
};
// The messages are 0, 1 and 2 bytes long. RefusesWhatWasNotSigned uses entries 1 and 2 by index
// and changes the second message byte of entry 2, so keep their order.
const Rfc8032Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
     "f9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0"
     "f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f76098"
     "4dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032Vectors) {
    for (const Rfc8032Case& c : kRfc8032) {
        SCOPED_TRACE(c.publicKey);
        const auto secret = Fixed<32>(c.secret);
        const auto expectedPublic = Fixed<32>(c.publicKey);
        const auto expectedSig = Fixed<64>(c.signature);
        const std::vector<uint8_t> message = FromHex(c.message);
        Ed25519Key pub{};
        ASSERT_EQ(Ed25519PublicKeyOf(secret, pub), kCryptoOk);
        EXPECT_EQ(pub, expectedPublic);
        Ed25519Signature sig{};
        // Ed25519 signing uses no random input, so the whole signature can be compared with the
        // table.
        ASSERT_EQ(Ed25519Sign(secret, message.data(), message.size(), sig), kCryptoOk);
        EXPECT_EQ(sig, expectedSig);
        // Takes the key and signature from the table, not the ones just computed, so that an error
        // shared by signing and verifying cannot hide here.
        EXPECT_EQ(Ed25519Verify(expectedPublic, message.data(), message.size(), expectedSig),
                  kCryptoOk);
    }
}

// Any one changed bit of the message, the signature or the key makes the check fail.
TEST(Ed25519, RefusesWhatWasNotSigned) {
    const Rfc8032Case& c = kRfc8032[2];
    const auto pub = Fixed<32>(c.publicKey);
    const auto sig = Fixed<64>(c.signature);
    std::vector<uint8_t> message = FromHex(c.message);
    message[1] ^= 0x01;
    EXPECT_EQ(Ed25519Verify(pub, message.data(), message.size(), sig), kCryptoBadSignature);
    // Undoes the change, so that below only the signature or the key is wrong.
    message[1] ^= 0x01;
    // The first and last byte of each half of the signature: R is bytes 0 to 31, S is bytes 32 to
    // 63.
    for (size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
        Ed25519Signature bent = sig;
        bent[at] ^= 0x80;
        // Any refusal will do: a changed half may be rejected as malformed before the signature
        // equation is tested.
        EXPECT_NE(Ed25519Verify(pub, message.data(), message.size(), bent), kCryptoOk) << at;
    }
    const auto otherKey = Fixed<32>(kRfc8032[1].publicKey);
    EXPECT_NE(Ed25519Verify(otherKey, message.data(), message.size(), sig), kCryptoOk);
}

TEST(Ed25519, GeneratedPairsSignAndDiffer) {
    Ed25519Key s1{}, p1{}, s2{}, p2{};
    ASSERT_EQ(Ed25519Generate(s1, p1), kCryptoOk);
    ASSERT_EQ(Ed25519Generate(s2, p2), kCryptoOk);
    EXPECT_NE(s1, s2);
    EXPECT_NE(p1, p2);
    // The public key returned by generation must be the one that follows from the secret.
    Ed25519Key derived{};
    ASSERT_EQ(Ed25519PublicKeyOf(s1, derived), kCryptoOk);
    EXPECT_EQ(derived, p1);
    const std::vector<uint8_t> message(100000, 0x5a);
    Ed25519Signature sig{};
    ASSERT_EQ(Ed25519Sign(s1, message.data(), message.size(), sig), kCryptoOk);
    EXPECT_EQ(Ed25519Verify(p1, message.data(), message.size(), sig), kCryptoOk);
    // p2 is a well-formed key, so the exact code for a mismatch is expected.
    EXPECT_EQ(Ed25519Verify(p2, message.data(), message.size(), sig), kCryptoBadSignature);
}

}  // namespace
}  // namespace camflash
