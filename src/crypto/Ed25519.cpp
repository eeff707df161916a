#include "crypto/Ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>

#include "crypto/GcryptSetup.h"
#include "platform/SystemRandom.h"

// libgcrypt's public-key calls take the message inside an S-expression, whose data items hold
// at most 65535 bytes; a boot image is up to 512 KiB. So the scheme of RFC 8032 (5.1.6 and
// 5.1.7) is done here on libgcrypt's curve arithmetic and SHA-512, which take any length.

namespace camflash {

namespace {

struct Mpi {
    gcry_mpi_t m = nullptr;
    Mpi() : m(gcry_mpi_new(0)) {}
    explicit Mpi(gcry_mpi_t v) : m(v) {}
    ~Mpi() { gcry_mpi_release(m); }
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
};

struct Point {
    gcry_mpi_point_t p = nullptr;
    Point() : p(gcry_mpi_point_new(0)) {}
    explicit Point(gcry_mpi_point_t v) : p(v) {}
    ~Point() { gcry_mpi_point_release(p); }
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;
};

struct Context {
    gcry_ctx_t c = nullptr;
    ~Context() { gcry_ctx_release(c); }
};

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

// SHA-512 over the pieces in order.
void Sha512(std::initializer_list<std::pair<const uint8_t*, size_t>> pieces, uint8_t out[64]) {
    gcry_md_hd_t h = nullptr;
    gcry_md_open(&h, GCRY_MD_SHA512, 0);
    for (const auto& [data, length] : pieces) {
        if (length) gcry_md_write(h, data, length);
    }
    std::memcpy(out, gcry_md_read(h, GCRY_MD_SHA512), 64);
    gcry_md_close(h);
}

// A little-endian number of `n` bytes.
gcry_mpi_t FromLittleEndian(const uint8_t* p, size_t n) {
    uint8_t be[64];
    std::reverse_copy(p, p + n, be);
    gcry_mpi_t m = nullptr;
    gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be, n, nullptr);
    return m;
}

// `m` (< 2^256) as 32 little-endian bytes.
void ToLittleEndian(gcry_mpi_t m, uint8_t out[32]) {
    uint8_t be[32] = {};
    size_t n = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, be, sizeof be, &n, m);
    uint8_t aligned[32] = {};
    std::memcpy(aligned + (32 - n), be, n);
    std::reverse_copy(aligned, aligned + 32, out);
}

// The point's encoding: y in little-endian, the lowest bit of x in the top bit.
bool Encode(gcry_mpi_point_t p, gcry_ctx_t ctx, uint8_t out[32]) {
    Mpi x, y;
    if (gcry_mpi_ec_get_affine(x.m, y.m, p, ctx) != 0) return false;
    ToLittleEndian(y.m, out);
    if (gcry_mpi_test_bit(x.m, 0)) out[31] |= 0x80;
    return true;
}

// The point of an encoding through libgcrypt's own decoder (null when it is not on the curve),
// and a context on the curve to compute in.
gcry_mpi_point_t Decode(const uint8_t encoded[32], Context& ctx) {
    Sexp key;
    if (gcry_sexp_build(&key.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        32, encoded) != 0 ||
        gcry_mpi_ec_new(&ctx.c, key.s, nullptr) != 0) {
        return nullptr;
    }
    return gcry_mpi_ec_get_point("q", ctx.c, 1);
}

// h mod L, h the 64-byte little-endian digest.
gcry_mpi_t Reduced(const uint8_t h[64], gcry_mpi_t order) {
    gcry_mpi_t m = FromLittleEndian(h, 64);
    gcry_mpi_mod(m, m, order);
    return m;
}

struct Expanded {
    Mpi scalar;
    uint8_t prefix[32];
    uint8_t publicKey[32];
};

bool Expand(const Ed25519Key& secret, gcry_ctx_t ctx, Expanded& e) {
    uint8_t h[64];
    Sha512({{secret.data(), secret.size()}}, h);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    gcry_mpi_release(e.scalar.m);
    e.scalar.m = FromLittleEndian(h, 32);
    std::memcpy(e.prefix, h + 32, 32);
    Point g(gcry_mpi_ec_get_point("g", ctx, 1));
    Point a;
    if (!g.p) return false;
    gcry_mpi_ec_mul(a.p, e.scalar.m, g.p, ctx);
    return Encode(a.p, ctx, e.publicKey);
}

bool NewCurve(Context& ctx) {
    return gcry_mpi_ec_new(&ctx.c, nullptr, "Ed25519") == 0;
}

}  // namespace

CryptoStatus Ed25519Verify(const Ed25519Key& publicKey, const uint8_t* message, size_t length,
                           const Ed25519Signature& signature) {
    EnsureGcrypt();
    Context ctx, rctx;
    Point a(Decode(publicKey.data(), ctx));
    if (!a.p) return kCryptoBadSignature;
    Point r(Decode(signature.data(), rctx));
    if (!r.p) return kCryptoBadSignature;
    Mpi order(gcry_mpi_ec_get_mpi("n", ctx.c, 1));
    Point g(gcry_mpi_ec_get_point("g", ctx.c, 1));
    if (!order.m || !g.p) return kCryptoFailed;
    Mpi s(FromLittleEndian(signature.data() + 32, 32));
    if (gcry_mpi_cmp(s.m, order.m) >= 0) return kCryptoBadSignature;  // S must be below L
    uint8_t h[64];
    Sha512({{signature.data(), 32}, {publicKey.data(), 32}, {message, length}}, h);
    Mpi k(Reduced(h, order.m));
    // [S]B must be R + [k]A.
    Point left, ka, right;
    gcry_mpi_ec_mul(left.p, s.m, g.p, ctx.c);
    gcry_mpi_ec_mul(ka.p, k.m, a.p, ctx.c);
    gcry_mpi_ec_add(right.p, r.p, ka.p, ctx.c);
    uint8_t l[32], rr[32];
    if (!Encode(left.p, ctx.c, l) || !Encode(right.p, ctx.c, rr)) return kCryptoFailed;
    return std::memcmp(l, rr, 32) == 0 ? kCryptoOk : kCryptoBadSignature;
}

CryptoStatus Ed25519Sign(const Ed25519Key& secret, const uint8_t* message, size_t length,
                         Ed25519Signature& signature) {
    EnsureGcrypt();
    Context ctx;
    Expanded e;
    if (!NewCurve(ctx) || !Expand(secret, ctx.c, e)) return kCryptoFailed;
    Mpi order(gcry_mpi_ec_get_mpi("n", ctx.c, 1));
    Point g(gcry_mpi_ec_get_point("g", ctx.c, 1));
    if (!order.m || !g.p) return kCryptoFailed;
    uint8_t h[64];
    Sha512({{e.prefix, 32}, {message, length}}, h);
    Mpi r(Reduced(h, order.m));
    Point rp;
    gcry_mpi_ec_mul(rp.p, r.m, g.p, ctx.c);
    uint8_t rEncoded[32];
    if (!Encode(rp.p, ctx.c, rEncoded)) return kCryptoFailed;
    Sha512({{rEncoded, 32}, {e.publicKey, 32}, {message, length}}, h);
    Mpi k(Reduced(h, order.m));
    Mpi s;
    gcry_mpi_mulm(s.m, k.m, e.scalar.m, order.m);
    gcry_mpi_addm(s.m, s.m, r.m, order.m);
    std::memcpy(signature.data(), rEncoded, 32);
    ToLittleEndian(s.m, signature.data() + 32);
    return kCryptoOk;
}

CryptoStatus Ed25519PublicKeyOf(const Ed25519Key& secret, Ed25519Key& publicKey) {
    EnsureGcrypt();
    Context ctx;
    Expanded e;
    if (!NewCurve(ctx) || !Expand(secret, ctx.c, e)) return kCryptoFailed;
    std::memcpy(publicKey.data(), e.publicKey, publicKey.size());
    return kCryptoOk;
}

CryptoStatus Ed25519Generate(Ed25519Key& secret, Ed25519Key& publicKey) {
    // The seed is all the randomness a key pair needs, and the system's generator is the one
    // every other program trusts; the library's own gatherer on Windows polls the whole system
    // for entropy, which can take minutes there.
    if (!FillSystemRandom(secret.data(), secret.size())) return kCryptoFailed;
    return Ed25519PublicKeyOf(secret, publicKey);
}

}  // namespace camflash
