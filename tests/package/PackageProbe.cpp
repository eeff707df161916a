// Drives the package library from the command line for the tests against the ecosystem's own
// tools (gcab, jcat-tool, libfwupd): nothing here decides anything the library does not.
//   package_probe guid VVVV:PPPP...          one GUID a line
//   package_probe mkimage OUT BYTES          a valid synthetic boot image
//   package_probe keygen DIR
//   package_probe pack IMAGE OUT VERSION VVVV:PPPP[,VVVV:PPPP...] [SECRET] [--requires V]
//   package_probe check PKG                  keys from $CAMFLASH_TRUSTED_KEYS; exit 0 accepted,
//                                            3 refused, 2 keys refused; a line per reason
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fx3/BootImageBuilder.h"
#include "package/FirmwarePackage.h"
#include "package/KeyPair.h"
#include "package/ModelGuid.h"

namespace {

using namespace camflash;

// Nine characters are four digits, a colon and four digits. The trailing %c catches leftovers:
// "046d:0825" converts two fields, while "046d:825z" converts three and is refused. `out` is
// written on success alone.
bool ParseModel(const std::string& text, std::pair<uint16_t, uint16_t>& out) {
    unsigned v = 0, p = 0;
    char tail = 0;
    if (text.size() != 9 || std::sscanf(text.c_str(), "%4x:%4x%c", &v, &p, &tail) != 2)
        return false;
    out = {static_cast<uint16_t>(v), static_cast<uint16_t>(p)};
    return true;
}

// A file that cannot be opened gives the same empty vector as an empty file; the library call that
// gets the bytes has to judge them.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Spill(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int Usage() {
    std::fprintf(stderr, "usage: package_probe guid|mkimage|keygen|pack|check ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string& command = args[0];
    if (command == "guid") {
        for (size_t i = 1; i < args.size(); ++i) {
            std::pair<uint16_t, uint16_t> m;
            // Models are printed as they are parsed, so lines for those before a malformed one are
            // already out when the exit code is 2.
            if (!ParseModel(args[i], m)) return Usage();
            std::printf("%s %s\n", UsbInstanceId(m.first, m.second).c_str(),
                        ModelGuid(m.first, m.second).c_str());
        }
        return 0;
    }
    if (command == "mkimage" && args.size() == 3) {
        return Spill(args[1], BootImageBuilder::Synthetic(std::stoul(args[2]), 3)) ? 0 : 1;
    }
    if (command == "keygen" && args.size() == 2) {
        const PackageResult r = WriteKeyPair(args[1]);
        if (!r.ok()) std::fprintf(stderr, "%s\n", r.reason.c_str());
        return r.ok() ? 0 : 2;
    }
    // args[1] to args[4] are the image, the output path, the version and the model list; what
    // follows is optional.
    if (command == "pack" && args.size() >= 5) {
        PackOptions o;
        o.image = Slurp(args[1]);
        o.version = args[3];
        // Splits at commas. For "046d:0825,2bd9:0011", 19 characters, the first comma is at 9 and
        // `at` becomes 10; then find returns npos, min cuts it to 19, and `at` becomes 20, which
        // ends the loop. Because of the <=, a trailing comma yields an empty piece, which
        // ParseModel refuses.
        for (size_t at = 0; at <= args[4].size();) {
            const size_t comma = std::min(args[4].find(',', at), args[4].size());
            o.models.emplace_back();
            if (!ParseModel(args[4].substr(at, comma - at), o.models.back())) return Usage();
            at = comma + 1;
        }
        o.name = "Probe camera";
        o.unixTime = 1767225600;
        for (size_t i = 5; i < args.size(); ++i) {
            // The value is consumed with its flag through ++i. Any other argument is taken as the
            // path of a secret key, and so is a --requires that comes last without a value.
            if (args[i] == "--requires" && i + 1 < args.size()) {
                o.requiresVersion = args[++i];
                continue;
            }
            Ed25519Key secret{};
            const PackageResult k = ReadSecretKey(args[i], secret);
            if (!k.ok()) {
                std::fprintf(stderr, "%s\n", k.reason.c_str());
                return 2;
            }
            o.secret = secret;
        }
        std::vector<uint8_t> cab;
        const PackageResult r = BuildPackage(o, cab);
        // Exit code 3 means the library refused the input, as in check; the output file has not
        // been touched at that point.
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", r.reason.c_str());
            return 3;
        }
        return Spill(args[2], cab) ? 0 : 1;
    }
    if (command == "check" && args.size() == 2) {
        TrustedKeys keys;
        // Keys come before the package, so a bad keys folder ends with 2 whatever the package
        // holds. A folder that does not exist loads as no keys and leaves the policy off.
        const PackageResult k = LoadTrustedKeys(TrustedKeysFolder(), keys);
        if (!k.ok()) {
            std::printf("keys refused: %s\n", k.reason.c_str());
            return 2;
        }
        const std::vector<uint8_t> bytes = Slurp(args[1]);
        FirmwarePackage p;
        // Opening judges the cabinet's structure and gives a single reason; CheckPackage then
        // judges digests and signatures and may give several.
        const PackageResult r = OpenPackage(bytes.data(), bytes.size(), p);
        if (!r.ok()) {
            std::printf("refused: %s\n", r.reason.c_str());
            return 3;
        }
        const PackageVerdict v = CheckPackage(p, keys);
        for (const std::string& reason : v.reasons) std::printf("refused: %s\n", reason.c_str());
        if (!v.accepted()) return 3;
        // Without keys the name after signedBy= is empty, even for a signed package.
        std::printf("accepted %s %s signedBy=%s\n", p.manifest.id.c_str(),
                    p.manifest.version.c_str(), v.trust.signedBy.c_str());
        for (const std::string& guid : p.manifest.guids) std::printf("provides %s\n", guid.c_str());
        return 0;
    }
    return Usage();
}
