/*
 * Checks how trusted keys are loaded from a folder, which folder is used, and how a new key pair
 * is written and read back. Each test gets its own temporary folder from the fixture, which also
 * removes it. Whether a file counts as a key depends on its name, its size and who may write to
 * it. The key pair test runs in a fixed order, since later steps rely on the secret file having
 * been deleted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "PortableTest.h"
#include "package/KeyPair.h"
#include "package/TrustPolicy.h"

// The keys folder's rules rest on POSIX owners and mode bits; Windows judges access lists.
namespace camflash {
namespace {

namespace fs = std::filesystem;

Ed25519Key Key(uint8_t fill) {
    Ed25519Key k{};
    k.fill(fill);
    return k;
}

class KeyFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { folder = fs::path(test::MakeTempFolder("camflash-keys")); }
    void TearDown() override {
        // With an error_code both calls report instead of throwing, so cleanup cannot abort the
        // run. Owner rights come back first, because deleting entries needs write and search
        // permission on the folder.
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, ec);
        fs::remove_all(folder, ec);
    }
    void Write(const std::string& name, size_t size, fs::perms mode) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its mode is set. Setting the mode explicitly makes it independent of the umask.
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'k');
        fs::permissions(folder / name, mode);
    }
    fs::path folder;
};

TEST_F(KeyFolderTest, LoadsOnlyKeyFilesAndRefusesLooseOnes) {
    const auto ownerRw = fs::perms::owner_read | fs::perms::owner_write;
    TrustedKeys keys;
    // A folder that does not exist is no error: it loads as no keys, with the policy off, just
    // like the empty folder below.
    ASSERT_TRUE(LoadTrustedKeys((folder / "missing").string(), keys).ok());
    EXPECT_FALSE(keys.policyOn());
    ASSERT_TRUE(LoadTrustedKeys(folder.string(), keys).ok());
    EXPECT_FALSE(keys.policyOn());

    // Mode 0644: being readable by others is accepted, since the rule concerns writing.
    Write("site.ed25519", 32, ownerRw | fs::perms::group_read | fs::perms::others_read);
    // Neither this nor the .bak file has 32 bytes, so the load would fail if either were taken for
    // a key. The name must end in .ed25519.
    Write("notes.txt", 5, ownerRw);
    Write("site.ed25519.bak", 3, ownerRw);
    PackageResult r = LoadTrustedKeys(folder.string(), keys);
    ASSERT_TRUE(r.ok()) << r.reason;
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(keys.keys[0].file, "site.ed25519");
    EXPECT_EQ(keys.keys[0].key, Key('k'));
    EXPECT_EQ(keys.folder, folder.string());

    struct Case {
        const char* what;
        std::function<void()> change;
        std::string reason;
    };
    const std::string f = folder.string();
    const Case cases[] = {
        {"short key", [&] { Write("short.ed25519", 31, ownerRw); },
         "short.ed25519 is not exactly 32 bytes"},
        {"long key", [&] { Write("long.ed25519", 33, ownerRw); },
         "long.ed25519 is not exactly 32 bytes"},
        {"group-writable key", [&] { Write("g.ed25519", 32, ownerRw | fs::perms::group_write); },
         "g.ed25519 may be written by others than its owner"},
        {"world-writable folder", [&] { fs::permissions(folder, fs::perms::all); },
         "folder " + f + " may be written by others than its owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case, so each run holds one fault. The valid site.ed25519 stays,
        // which shows that a single bad entry refuses the whole folder. Removing a file that is
        // not there is no error.
        fs::permissions(folder, fs::perms::owner_all);
        for (const char* n : {"short.ed25519", "long.ed25519", "g.ed25519"}) fs::remove(folder / n);
        c.change();
        r = LoadTrustedKeys(f, keys);
        EXPECT_EQ(r.status, kPackageBadKeys);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
}

TEST_F(KeyFolderTest, FolderComesFromTheEnvironmentFirst) {
    ::setenv(kTrustedKeysVariable, folder.c_str(), 1);
    EXPECT_EQ(TrustedKeysFolder(), folder.string());
    ::setenv(kTrustedKeysVariable, "", 1);
    // An empty variable counts as unset and gives the same folder as the absent one below.
    EXPECT_EQ(TrustedKeysFolder(), "/etc/camflash/trusted-keys/");
    ::unsetenv(kTrustedKeysVariable);
    EXPECT_EQ(TrustedKeysFolder(), "/etc/camflash/trusted-keys/");
}

TEST_F(KeyFolderTest, KeyPairFilesAndNoOverwrite) {
    // Neither "new" nor "keys" exists yet; WriteKeyPair has to create both levels.
    const std::string out = (folder / "new" / "keys").string();
    Ed25519Key pub{};
    PackageResult r = WriteKeyPair(out, &pub);
    ASSERT_TRUE(r.ok()) << r.reason;
    struct stat st {};
    ASSERT_EQ(::stat((fs::path(out) / "secret.ed25519").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat((fs::path(out) / "public.ed25519").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The public key is derived again from the secret on disk, which proves that the two files
    // belong together.
    Ed25519Key secret{}, derived{};
    ASSERT_TRUE(ReadSecretKey((fs::path(out) / "secret.ed25519").string(), secret).ok());
    ASSERT_EQ(Ed25519PublicKeyOf(secret, derived), kCryptoOk);
    EXPECT_EQ(derived, pub);
    // The public file is a trusted key as it stands.
    TrustedKeys keys;
    // The secret's name also ends in .ed25519 and it has 32 bytes, so left in place it would be
    // loaded as a second trusted key.
    fs::remove(fs::path(out) / "secret.ed25519");
    ASSERT_TRUE(LoadTrustedKeys(out, keys).ok());
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(keys.keys[0].key, pub);

    // Either file there already: refused, and nothing is touched.
    r = WriteKeyPair(out);
    EXPECT_EQ(r.status, kPackageBadInput);
    EXPECT_NE(r.reason.find("public.ed25519 already exists; nothing was written"),
              std::string::npos)
        << r.reason;
    // The public file alone blocks the call, and no new secret appears, so the check for existing
    // files comes before any writing.
    EXPECT_FALSE(fs::exists(fs::path(out) / "secret.ed25519"));
    // 32 bytes are enough for this reader, even from the public file; the 31 bytes below are not.
    EXPECT_EQ(ReadSecretKey((fs::path(out) / "public.ed25519").string(), secret).status,
              kPackageOk);
    Write("bad.ed25519", 31, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadSecretKey((folder / "bad.ed25519").string(), secret).status, kPackageBadKeys);
}

}  // namespace
}  // namespace camflash
