/*
 * Exercises the two containers of a firmware package, the cabinet and the gzipped JSON catalog,
 * plus the Base64 coding the catalog's signatures use. Input comes from cabinet files under
 * PACKAGE_TEST_DATA or from helpers that build bytes in memory; most catalog refusals start as
 * JSON text packed by Gzipped, so they can be malformed at will. Readers are judged by status and
 * often by a piece of the reason text, writers by passing their output back through the matching
 * reader.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/Cabinet.h"
#include "package/Jcat.h"

namespace camflash {
namespace {

// A missing file fails the test but does not stop it: EXPECT_TRUE is not fatal, and the caller
// goes on with an empty vector.
std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(PACKAGE_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The values repeat after 251 bytes, a period that does not divide the 32768 bytes of a cabinet
// block. Byte 0 is 0 but byte 32768 is 213, so blocks swapped or repeated by a reader would show
// in the comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7) % 251);
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Debian's gcab wrote these, stored and MSZIP; b.bin spans four blocks.
TEST(Cabinet, ReadsStoredAndMszipCabinetsOfGcab) {
    for (const char* name : {"stored.cab", "mszip.cab"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> cab = Fixture(name);
        std::vector<CabinetFile> files;
        // The empty braces take the default limits, which the next test pins at 16 files and
        // 2097152 bytes.
        const PackageResult r = ReadCabinet(cab.data(), cab.size(), {}, files);
        ASSERT_TRUE(r.ok()) << r.reason;
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, "a.txt");
        EXPECT_EQ(files[0].bytes, Bytes("first file\n"));
        EXPECT_EQ(files[1].name, "b.bin");
        EXPECT_EQ(files[1].bytes, Pattern(100000));
    }
}

TEST(Cabinet, StopsAtTheLimits) {
    // 3 MiB of zeros packed into 5 KiB: refused once the 2 MiB are passed.
    const std::vector<uint8_t> bomb = Fixture("bomb.cab");
    std::vector<CabinetFile> files;
    PackageResult r = ReadCabinet(bomb.data(), bomb.size(), {}, files);
    EXPECT_EQ(r.status, kPackageTooLarge);
    EXPECT_NE(r.reason.find("more than 2097152 bytes"), std::string::npos) << r.reason;

    std::vector<CabinetFile> many;
    // One byte per file keeps the total far below the byte limit, so the count alone can cause the
    // refusal.
    for (int i = 0; i < 17; ++i) many.push_back({"f" + std::to_string(i) + ".txt", Bytes("x")});
    std::vector<uint8_t> cab = WriteCabinet(many, 0);
    r = ReadCabinet(cab.data(), cab.size(), {}, files);
    EXPECT_EQ(r.status, kPackageTooManyFiles);
    EXPECT_NE(r.reason.find("more than 16 files"), std::string::npos) << r.reason;
    // Sixteen files is the edge that must still pass; dropping one entry from the same list shows
    // that nothing else in it was refused.
    many.pop_back();
    cab = WriteCabinet(many, 0);
    r = ReadCabinet(cab.data(), cab.size(), {}, files);
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(files.size(), 16u);
}

TEST(Cabinet, RefusesWhatIsNotAWholeCabinet) {
    const std::vector<uint8_t> good = Fixture("stored.cab");
    std::vector<CabinetFile> files;
    // Needs a fixture of at least 5000 bytes. The stored cabinet is well beyond that, as it holds
    // the 100000 bytes of b.bin uncompressed.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 5000);
    std::vector<uint8_t> bent = good;
    bent[good.size() - 10] ^= 0xff;  // inside the last data block: its checksum no longer fits
    const std::vector<uint8_t> zip = Bytes("PK\x03\x04 not a cabinet");
    for (const std::vector<uint8_t>* bad :
         std::vector<const std::vector<uint8_t>*>{&cut, &bent, &zip}) {
        EXPECT_EQ(ReadCabinet(bad->data(), bad->size(), {}, files).status, kPackageNotCabinet);
    }
    // A null pointer with size 0 is a valid call and gets the ordinary refusal.
    EXPECT_EQ(ReadCabinet(nullptr, 0, {}, files).status, kPackageNotCabinet);
}

// Our writer's cabinets read back byte for byte, names as given (the reader does not judge
// them), across block boundaries and with an empty file.
TEST(Cabinet, WrittenCabinetReadsBack) {
    // 65536 + 3 bytes fill two blocks of 32768 and leave three bytes over, so both full and
    // partial blocks are written.
    const std::vector<CabinetFile> in = {
        {"empty.txt", {}}, {"pattern.bin", Pattern(65536 + 3)}, {"../up.img", Bytes("up")}};
    const std::vector<uint8_t> cab = WriteCabinet(in, 1767225600);
    std::vector<CabinetFile> out;
    const PackageResult r = ReadCabinet(cab.data(), cab.size(), {}, out);
    ASSERT_TRUE(r.ok()) << r.reason;
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].name, in[i].name);
        EXPECT_EQ(out[i].bytes, in[i].bytes);
    }
    // WriteCabinet has no status to return: an empty vector is its sign of failure, here for a
    // nameless file and for an empty list.
    EXPECT_TRUE(WriteCabinet({{"", Bytes("x")}}, 0).empty());
    EXPECT_TRUE(WriteCabinet({}, 0).empty());
}

TEST(Jcat, WrittenCatalogReadsBack) {
    JcatCatalog c;
    JcatItem item;
    item.id = "fw.img";
    item.sha256 = {std::string(64, 'b')};
    Ed25519Signature sig{};
    // The 64 bytes run 0, 3, 6 up to 189 without repeating, so a shifted or reordered signature
    // cannot compare equal.
    for (size_t i = 0; i < sig.size(); ++i) sig[i] = static_cast<uint8_t>(i * 3);
    item.ed25519 = {sig};
    // The second item carries neither digest nor signature; it must survive the round trip and
    // still be found by its id.
    c.items = {item, JcatItem{"fw.metainfo.xml", {}, {}}};
    const std::vector<uint8_t> gz = WriteJcat(c, 1767225600);
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(gz[0], 0x1f);  // gzip
    EXPECT_EQ(gz[1], 0x8b);
    JcatCatalog back;
    const PackageResult r = ReadJcat(gz.data(), gz.size(), back);
    ASSERT_TRUE(r.ok()) << r.reason;
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].id, "fw.img");
    EXPECT_EQ(back.items[0].sha256, item.sha256);
    ASSERT_EQ(back.items[0].ed25519.size(), 1u);
    EXPECT_EQ(back.items[0].ed25519[0], sig);
    ASSERT_NE(back.Find("fw.metainfo.xml"), nullptr);
    EXPECT_EQ(back.Find("other"), nullptr);
}

// Packs the text as one gzip member. Adding 16 to the window bits of 15 makes zlib write a gzip
// header and trailer instead of its own.
std::vector<uint8_t> Gzipped(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound reads the stream's settings, so it comes after deflateInit2. A buffer of that
    // size lets a single deflate call with Z_FINISH reach Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(text.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Jcat, RefusesWhatItCannotRead) {
    // The temporary vector lives until the end of the full expression, so its data pointer holds
    // during the call. 64 bytes code to 88 characters; 63 code to 84 without padding, which is
    // well-formed Base64 of the wrong length.
    const std::string sig64 = Base64Encode(std::vector<uint8_t>(64, 7).data(), 64);
    const std::string sig63 = Base64Encode(std::vector<uint8_t>(63, 7).data(), 63);
    struct Case {
        std::vector<uint8_t> data;
        const char* reason;
    };
    // 1100000 is more than the 1048576 bytes of 1 MiB. Spaces after a JSON document are legal, so
    // the size is the reason to refuse, not the syntax.
    const std::string big(1100000, ' ');
    // Kind 1 data is read as a hex SHA-256 and kind 9 as a Base64 signature. The "!!" case
    // replaces two characters and keeps the length at 88, so it fails on the alphabet rather than
    // on the size.
    const Case cases[] = {
        {Bytes("{\"Items\":[]}"), "not gzip"},
        {Gzipped("{\"Items\":[]"), "not JSON"},
        {Gzipped("{\"Items\":{}}"), "no Items"},
        {Gzipped("[]"), "no Items"},
        {Gzipped("{\"Items\":[{\"Blobs\":[]}]}"), "without an Id"},
        {Gzipped("{\"Items\":[{\"Id\":\"a.img\",\"Blobs\":[{\"Kind\":1}]}]}"),
         "without Kind or Data"},
        {Gzipped("{\"Items\":[{\"Id\":\"a.img\",\"Blobs\":[{\"Kind\":1,\"Data\":\"abc\"}]}]}"),
         "not 64 hex digits"},
        {Gzipped("{\"Items\":[{\"Id\":\"a.img\",\"Blobs\":[{\"Kind\":9,\"Data\":\"" + sig63 +
                 "\"}]}]}"),
         "not 64 bytes of base64"},
        {Gzipped("{\"Items\":[{\"Id\":\"a.img\",\"Blobs\":[{\"Kind\":9,\"Data\":\"!!" +
                 sig64.substr(2) + "\"}]}]}"),
         "not 64 bytes of base64"},
        {Gzipped("{\"Items\":[]}" + big), "at most 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        JcatCatalog out;
        const PackageResult r = ReadJcat(c.data.data(), c.data.size(), out);
        EXPECT_EQ(r.status, kPackageBadCatalog);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    // Kinds the policy does not judge (here PGP, 2) are skipped, not refused.
    const std::vector<uint8_t> pgp =
        Gzipped("{\"Items\":[{\"Id\":\"a.img\",\"Blobs\":[{\"Kind\":2,\"Data\":\"-----\"}]}]}");
    JcatCatalog out;
    EXPECT_TRUE(ReadJcat(pgp.data(), pgp.size(), out).ok());
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_TRUE(out.items[0].ed25519.empty());
}

TEST(Jcat, Base64) {
    // Lengths 0 to 6 cover each remainder modulo 3 twice or more, and so each form of padding:
    // none, one "=" and two.
    const struct {
        const char* plain;
        const char* coded;
    } kRfc4648[] = {{"", ""},
                    {"f", "Zg=="},
                    {"fo", "Zm8="},
                    {"foo", "Zm9v"},
                    {"foob", "Zm9vYg=="},
                    {"fooba", "Zm9vYmE="},
                    {"foobar", "Zm9vYmFy"}};
    for (const auto& c : kRfc4648) {
        const std::string plain = c.plain;
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()),
                  c.coded);
        std::vector<uint8_t> back;
        ASSERT_TRUE(Base64Decode(c.coded, back)) << c.coded;
        EXPECT_EQ(back, Bytes(plain));
    }
    std::vector<uint8_t> out;
    // In order: a length that is no multiple of four, a single character that cannot make a byte,
    // data after padding, a character outside the alphabet, and a space, which is not skipped.
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "Zm 9"}) {
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
    }
}

}  // namespace
}  // namespace camflash
