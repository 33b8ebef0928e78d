#include "acq/BlobCodec.h"

#include <orvo/common/ZCodec.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

namespace orvobox::blob {

namespace {

// libdeflate decodes a whole zlib stream into a buffer of known size, several times faster
// than zlib's streaming inflate. It answers only for a stream it decoded to its end with a
// matching checksum, into at most maxOut bytes; anything else (a longer stream, whose first
// maxOut bytes are wanted, a damaged one, an unknown size it would have to guess) is left to
// zlib, so that the answers stay zlib's.
bool inflateWhole(const char* data, size_t len, QByteArray& out, size_t maxOut)
{
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> decoder(libdeflate_alloc_decompressor());
    if (!decoder || maxOut == 0 || maxOut > size_t(std::numeric_limits<qsizetype>::max())) return false;
    QByteArray buf;
    buf.resize(static_cast<qsizetype>(maxOut));
    size_t produced = 0;
    if (libdeflate_zlib_decompress_ex(decoder.get(), data, len, buf.data(), maxOut, nullptr, &produced) !=
        LIBDEFLATE_SUCCESS)
        return false;
    buf.truncate(static_cast<qsizetype>(produced));
    out = std::move(buf);
    return true;
}

// The last streams inflated and what they gave: a recording is often inflated again (its row
// reloaded to recompute its results, two rows shown in turn), and the same stream with the same
// cap always gives the same bytes. The answer is shared, not copied; a caller that changes its
// frames gets its own copy then.
struct Recent {
    QByteArray stream;
    size_t maxOut = 0;
    QByteArray out;
};
constexpr size_t kRecentMin = 64 * 1024;   // smaller streams are inflated again
thread_local Recent recent[2];

bool fromRecent(const char* data, size_t len, size_t maxOut, QByteArray& out)
{
    if (len < kRecentMin) return false;
    for (Recent& r : recent) {
        if (r.maxOut != maxOut || size_t(r.stream.size()) != len) continue;
        // The kept array's bytes cannot change while it holds them: the same address is the
        // same stream.
        if (r.stream.constData() != data && std::memcmp(r.stream.constData(), data, len) != 0) continue;
        out = r.out;
        std::swap(r, recent[0]);
        return true;
    }
    return false;
}

// owner, when given, holds the stream's bytes: it is kept shared instead of copied.
void keepRecent(const char* data, size_t len, size_t maxOut, const QByteArray& out, const QByteArray* owner)
{
    if (len < kRecentMin) return;
    std::swap(recent[0], recent[1]);
    // Bytes the array does not own (fromRawData, which has no capacity) may go away: they are
    // copied.
    const bool share = owner && size_t(owner->capacity()) >= len;
    recent[0] = Recent{share ? *owner : QByteArray(data, static_cast<qsizetype>(len)), maxOut, out};
}

InflateResult inflate(const char* data, size_t len, QByteArray& out, size_t maxOut, const QByteArray* owner);

} // namespace

QByteArray compress(const QByteArray& raw)
{
    return orvo::common::zCompress(raw);
}

InflateResult inflateCapped(const char* data, size_t len, QByteArray& out, size_t maxOut)
{
    return inflate(data, len, out, maxOut, nullptr);
}

InflateResult inflateCapped(const QByteArray& stream, QByteArray& out, size_t maxOut)
{
    return inflate(stream.constData(), static_cast<size_t>(stream.size()), out, maxOut, &stream);
}

namespace {

InflateResult inflate(const char* data, size_t len, QByteArray& out, size_t maxOut, const QByteArray* owner)
{
    out.clear();
    if (fromRecent(data, len, maxOut, out)) return InflateResult::Ok;
    // An expected size (the row's images) is tried whole first; the large cap of an unknown
    // size is not allocated on a guess.
    constexpr size_t kDirect = size_t(64) << 20;
    if (maxOut <= kDirect && inflateWhole(data, len, out, maxOut)) {
        keepRecent(data, len, maxOut, out, owner);
        return InflateResult::Ok;
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return InflateResult::Corrupt;
    // The expected size is allocated at once; an unknown (large) cap grows as the data comes.
    QByteArray buf;
    buf.resize(static_cast<qsizetype>(maxOut <= kDirect ? maxOut : std::min(maxOut, std::max<size_t>(len * 4, 1 << 16))));
    // What the stream holds beyond maxOut is inflated into this scratch and dropped: only a
    // stream read to its end proves its bytes by its check (a damaged stream often inflates to
    // the expected size with bytes that are not the recording's).
    std::unique_ptr<char[]> scratch;
    constexpr size_t kScratch = 1 << 16;
    size_t produced = 0;
    size_t beyond = 0;
    size_t consumed = 0;
    int rc = Z_OK;
    // Fed in slices so that sizes beyond uInt are handled.
    for (;;) {
        if (zs.avail_in == 0) {
            const size_t slice = std::min<size_t>(len - consumed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
            zs.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        const bool kept = produced < maxOut;
        if (kept && produced == static_cast<size_t>(buf.size()))
            buf.resize(static_cast<qsizetype>(std::min(maxOut, static_cast<size_t>(buf.size()) * 2)));
        if (!kept && !scratch) scratch = std::make_unique<char[]>(kScratch);
        zs.next_out = kept ? reinterpret_cast<Bytef*>(buf.data() + produced) : reinterpret_cast<Bytef*>(scratch.get());
        zs.avail_out = static_cast<uInt>(
            kept ? std::min<size_t>(static_cast<size_t>(buf.size()) - produced, UINT_MAX) : kScratch);
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        (kept ? produced : beyond) += before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed >= len) {
            rc = Z_DATA_ERROR;  // the stream stops before its end
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (beyond > kMaxInflated) {
            rc = Z_DATA_ERROR;  // no recording is that large
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return InflateResult::Corrupt;
    buf.truncate(static_cast<qsizetype>(produced));
    out = std::move(buf);
    keepRecent(data, len, maxOut, out, owner);
    return InflateResult::Ok;
}

} // namespace

} // namespace orvobox::blob
