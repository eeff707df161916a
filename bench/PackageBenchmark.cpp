// What checking a firmware package costs before anything is sent: the largest payload
// (524288 bytes), signed, opened from memory, its cabinet, manifest and catalog read, every
// checksum computed and both signatures verified against one trusted key. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fx3/BootImageBuilder.h"
#include "package/FirmwarePackage.h"

namespace camflash {
namespace {

struct Signed {
    std::vector<uint8_t> cab;
    TrustedKeys keys;
};

Signed MakePackage() {
    Signed s;
    PackOptions o;
    o.image = BootImageBuilder::Synthetic(kMaxPackagePayload, 4);
    o.version = "2.0.16";
    o.models = {{0x046d, 0x0825}};
    Ed25519Key secret{};
    secret.fill(0x42);
    o.secret = secret;
    TrustedKey key;
    key.file = "site.ed25519";
    Ed25519PublicKeyOf(secret, key.key);
    s.keys.keys.push_back(key);
    s.keys.folder = "/etc/camflash/trusted-keys/";
    if (!BuildPackage(o, s.cab).ok()) std::abort();
    return s;
}

void BM_CheckSignedPackage(benchmark::State& state) {
    static const Signed s = MakePackage();
    for (auto _ : state) {
        FirmwarePackage p;
        if (!OpenPackage(s.cab.data(), s.cab.size(), p).ok()) {
            state.SkipWithError("the package does not open");
            break;
        }
        const PackageVerdict v = CheckPackage(p, s.keys);
        if (!v.accepted() || v.trust.signedBy != "site.ed25519") {
            state.SkipWithError("the package is refused");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CheckSignedPackage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace camflash

BENCHMARK_MAIN();
