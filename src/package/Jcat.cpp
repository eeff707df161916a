/*
 * Converts between the gzip-compressed JSON catalog and JcatCatalog, and supplies the base64
 * coding that signatures need inside JSON. Reading unpacks under a size cap, parses, then
 * validates each item into a local catalog that replaces the caller's on success. Writing builds
 * the JSON tree, dumps it and compresses it in one call. Digests travel as hex text and signatures
 * as base64, so the two kinds of blob take different paths in both directions.
 */
#include "package/Jcat.h"

#include <zlib.h>

#include <cstring>

#include "json/JsonValue.h"
#include "package/ModelGuid.h"

namespace camflash {

// Returns the first item whose id is exactly equal, folder part and case included, or null. The
// pointer refers into `items` and is lost when that vector changes.
const JcatItem* JcatCatalog::Find(const std::string& id) const {
    for (const JcatItem& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

namespace {

// Bounds both the compressed input and the unpacked text.
constexpr size_t kMaxCatalogText = 1u << 20;
// With 16 added, zlib expects the gzip header and trailer when inflating and writes them when
// deflating; a bare zlib stream is refused.
constexpr int kGzipWindow = 15 + 16;  // zlib's window bits, +16 for the gzip wrapper

PackageResult Refuse(std::string why) {
    return PackageResult::Refused(kPackageBadCatalog, "the catalog " + why);
}

// Inflates in 16 KiB steps and succeeds only if zlib reports the end of the stream, which includes
// its check of the gzip trailer. On failure `out` may hold part of the text.
bool Gunzip(const uint8_t* data, size_t size, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, kGzipWindow) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    // The cast loses nothing because ReadJcat has already limited the size to 1 MiB.
    z.avail_in = static_cast<uInt>(size);
    char buffer[16384];
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - z.avail_out);
        // Tested after each step, so a small input that expands enormously is stopped at most one
        // buffer, 16384 bytes, past the limit.
        if (out.size() > kMaxCatalogText) {
            r = Z_DATA_ERROR;
            break;
        }
        // Room left in the buffer shows that zlib had no more output to give. With a full buffer,
        // output may still be pending although the input is used up, so the loop must go round
        // again.
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            r = Z_BUF_ERROR;  // the stream is cut off
            break;
        }
    }
    // Reached from each way out of the loop, so zlib's state is released on failure too.
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

bool IsSha256Hex(const std::string& text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

PackageResult ReadJcat(const uint8_t* data, size_t size, JcatCatalog& out) {
    std::string text;
    // The size test must come before Gunzip, which narrows the size to zlib's integer type.
    if (!data || size > kMaxCatalogText || !Gunzip(data, size, text)) {
        return Refuse("is not gzip data of at most 1 MiB");
    }
    JsonValue root;
    std::string error;
    if (!JsonValue::Parse(text, root, &error)) return Refuse("is not JSON: " + error);
    const JsonValue* items = root.isObject() ? root.Find("Items") : nullptr;
    if (!items || !items->isArray()) return Refuse("has no Items");
    // Filled locally, so one bad item refuses the whole catalog without leaving half of it in
    // `out`.
    JcatCatalog catalog;
    for (const JsonValue& item : items->items()) {
        const JsonValue* id = item.isObject() ? item.Find("Id") : nullptr;
        if (!id || !id->isString()) return Refuse("has an item without an Id");
        JcatItem entry;
        entry.id = id->string();
        const JsonValue* blobs = item.Find("Blobs");
        if (blobs && !blobs->isArray())
            return Refuse("item " + entry.id + " has Blobs that are not a list");
        // An item without Blobs is allowed and kept with no digests or signatures. One whose Blobs
        // is something other than a list was refused above.
        for (const JsonValue& blob : blobs ? blobs->items() : std::vector<JsonValue>{}) {
            const JsonValue* kind = blob.isObject() ? blob.Find("Kind") : nullptr;
            const JsonValue* payload = blob.isObject() ? blob.Find("Data") : nullptr;
            // Checked before the kind is looked at, so a blob of a skipped kind must still have a
            // numeric Kind and a string Data.
            if (!kind || !kind->isNumber() || !payload || !payload->isString()) {
                return Refuse("item " + entry.id + " has a blob without Kind or Data");
            }
            if (kind->number() == kJcatKindSha256) {
                if (!IsSha256Hex(payload->string())) {
                    return Refuse("item " + entry.id + " has a SHA-256 that is not 64 hex digits");
                }
                // Hex of either case is accepted but stored in lower case, so later comparisons
                // can be plain string equality.
                entry.sha256.push_back(LowerCase(payload->string()));
            } else if (kind->number() == kJcatKindEd25519) {
                std::vector<uint8_t> bytes;
                // The length test guards the copy below, which takes sig.size() bytes from the
                // decoded data.
                if (!Base64Decode(payload->string(), bytes) ||
                    bytes.size() != kEd25519SignatureBytes) {
                    return Refuse("item " + entry.id +
                                  " has an Ed25519 signature that is not 64 bytes of base64");
                }
                Ed25519Signature sig{};
                std::memcpy(sig.data(), bytes.data(), sig.size());
                entry.ed25519.push_back(sig);
            }
        }
        catalog.items.push_back(std::move(entry));
    }
    out = std::move(catalog);
    return PackageResult::Ok();
}

std::vector<uint8_t> WriteJcat(const JcatCatalog& catalog, int64_t unixTime) {
    JsonValue items = JsonValue::Array();
    for (const JcatItem& item : catalog.items) {
        JsonValue blobs = JsonValue::Array();
        // Signatures are written before digests. ReadJcat sorts blobs by Kind, so their order
        // within an item does not matter to it.
        for (const Ed25519Signature& sig : item.ed25519) {
            blobs.Push(JsonValue::Object()
                           .Set("Kind", kJcatKindEd25519)
                           .Set("Flags", 0)
                           .Set("Timestamp", unixTime)
                           .Set("Data", Base64Encode(sig.data(), sig.size())));
        }
        for (const std::string& hex : item.sha256) {
            blobs.Push(JsonValue::Object()
                           .Set("Kind", kJcatKindSha256)
                           .Set("Flags", kJcatFlagIsUtf8)
                           .Set("Timestamp", unixTime)
                           .Set("Data", hex));
        }
        items.Push(JsonValue::Object().Set("Id", item.id).Set("Blobs", std::move(blobs)));
    }
    const std::string text = JsonValue::Object()
                                 .Set("JcatVersionMajor", 0)
                                 .Set("JcatVersionMinor", 1)
                                 .Set("Items", std::move(items))
                                 .Dump();
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    // deflateBound gives the worst-case size for this stream, so the single deflate call with
    // Z_FINISH has room to finish and needs no loop.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(text.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    // total_out is read before deflateEnd releases the stream; the resize drops the unused tail of
    // the buffer.
    out.resize(z.total_out);
    deflateEnd(&z);
    // An empty vector signals failure, as it does when zlib cannot be set up; a finished gzip
    // stream is never empty.
    return r == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

std::string Base64Encode(const uint8_t* data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Packs three bytes into 24 bits and cuts them into four 6-bit indices, with absent bytes
    // counted as zero and shown as '='. The single byte 0x4d gives n = 0x4d0000, indices 19 and
    // 16, hence "TQ==". A 64-byte signature makes 22 groups, 88 characters ending in "==".
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = uint32_t{data[i]} << 16 |
                           (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[n & 63] : '=';
    }
    return out;
}

bool Base64Decode(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    // Empty text passes and decodes to no bytes, so callers that need a certain length must test
    // it themselves, as ReadJcat does.
    if (text.size() % 4) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the third or fourth place of the last group; elsewhere '='
            // falls through to Base64Value, which gives -1. "TQ==" is accepted, "T===" is not.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return false;  // data after padding
            v[k] = Base64Value(c);
            if (v[k] < 0) return false;
        }
        const uint32_t n =
            uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        // Each '=' takes away one byte: "TQ==" has pad 2 and gives just 0x4d, one '=' gives two
        // bytes and none gives three. On a later failure `out` keeps the groups decoded so far, so
        // it is meaningful only when true is returned.
        out.push_back(static_cast<uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(n));
    }
    return true;
}

}  // namespace camflash
