/*
 * Wraps zlib for stored blobs. zCompress produces a whole stream at the default level, and
 * zInflate decodes one into a caller buffer under a size limit. zStreamSound, zCodecHeader and
 * zIsStreamOf test whether stored bytes hold a complete stream within bounds, without keeping the
 * output. Input reaches zlib in chunks no larger than the largest uInt, so inputs beyond zlib's
 * 32-bit counters are still handled.
 */
#include "orvo/common/ZCodec.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace orvo::common {

QByteArray zCompress(const QByteArray& in)
{
    // compressBound gives the worst-case output size, so one compress2 call is enough. A failure
    // gives an empty array, while an empty input still yields a short non-empty stream.
    uLongf outLen = compressBound(uLong(in.size()));
    QByteArray out;
    out.resize(qsizetype(outLen));
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &outLen,
                             reinterpret_cast<const Bytef*>(in.constData()), uLong(in.size()),
                             Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        return {};
    out.resize(qsizetype(outLen));
    return out;
}

namespace {

// Upper bound of what is reserved at once; beyond it the buffer grows as data arrives.
constexpr size_t kMaxFirstReserve = size_t(256) << 20;

} // namespace

// Returns Ok with out holding exactly the decoded bytes. It returns TooLarge when the stream would
// give more than maxOut bytes, and Corrupt on any zlib error or early end; on failure out is left
// empty. Bytes after the end of the stream are not examined.
InflateStatus zInflate(const char* data, size_t len, QByteArray& out, size_t maxOut)
{
    // The caller's buffer is reused when it is ours alone (repeated loads of acquisitions).
    QByteArray buf = std::move(out);
    out = QByteArray();
    // A shared buffer is dropped instead of written into, so other arrays that share its data stay
    // unchanged.
    if (!buf.isDetached())
        buf = QByteArray();
    // Halving the qsizetype maximum keeps the doubling below from overflowing.
    const size_t hardCap = std::min<size_t>(maxOut, size_t(std::numeric_limits<qsizetype>::max() / 2));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return InflateStatus::Corrupt;

    // Starts at up to 256 MiB, or less when maxOut is smaller, then doubles (to at least 64 KiB)
    // up to hardCap.
    size_t capacity = std::min(hardCap, kMaxFirstReserve);
    buf.resize(qsizetype(capacity));
    size_t produced = 0;
    const Bytef* next = reinterpret_cast<const Bytef*>(data);
    size_t remaining = len;
    InflateStatus status = InflateStatus::Corrupt;

    for (;;) {
        if (produced == capacity) {
            // Example: with maxOut 1000, a stream that decodes to exactly 1000 bytes fills the
            // buffer. The one-byte probe then sees Z_STREAM_END with the byte unused and gives Ok,
            // whereas a 1001st byte would land in probe and give TooLarge. With maxOut 0 the probe
            // runs at once.
            if (capacity >= hardCap) {
                // The output is full: the stream must end here without one more byte.
                unsigned char probe;
                zs.next_out = &probe;
                zs.avail_out = 1;
                if (zs.avail_in == 0 && remaining > 0) {
                    const uInt chunk = uInt(std::min<size_t>(remaining, std::numeric_limits<uInt>::max()));
                    zs.next_in = const_cast<Bytef*>(next);
                    zs.avail_in = chunk;
                    next += chunk;
                    remaining -= chunk;
                }
                const int rc = inflate(&zs, Z_NO_FLUSH);
                if (zs.avail_out == 0)
                    status = InflateStatus::TooLarge;
                else if (rc == Z_STREAM_END)
                    status = InflateStatus::Ok;
                else if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0)
                    status = InflateStatus::Corrupt;
                else if (rc != Z_OK)
                    status = InflateStatus::Corrupt;
                else
                    continue;  // progress on input without output; try again
                break;
            }
            capacity = std::min(hardCap, std::max<size_t>(capacity * 2, 1 << 16));
            buf.resize(qsizetype(capacity));
        }
        if (zs.avail_in == 0 && remaining > 0) {
            const uInt chunk = uInt(std::min<size_t>(remaining, std::numeric_limits<uInt>::max()));
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = chunk;
            next += chunk;
            remaining -= chunk;
        }
        const size_t room = std::min<size_t>(capacity - produced, std::numeric_limits<uInt>::max());
        zs.next_out = reinterpret_cast<Bytef*>(buf.data()) + produced;
        zs.avail_out = uInt(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // room is capped to the uInt range, so a larger buffer is filled over several passes.
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) {
            status = InflateStatus::Ok;
            break;
        }
        if (rc == Z_OK)
            continue;
        if (rc == Z_BUF_ERROR) {
            // No progress possible: either the output is full (handled above) or the input ran out.
            if (produced == capacity)
                continue;
            status = InflateStatus::Corrupt;
            break;
        }
        status = InflateStatus::Corrupt;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
        break;
    }
    inflateEnd(&zs);
    if (status != InflateStatus::Ok)
        return status;
    buf.resize(qsizetype(produced));
    // Trims only when the spare capacity exceeds the data plus 1 MiB, so a reused buffer of
    // similar size keeps its allocation.
    if (size_t(buf.capacity()) > 2 * produced + (size_t(1) << 20))
        buf.squeeze();
    out = std::move(buf);
    return InflateStatus::Ok;
}

// Decodes into a 64 KiB scratch buffer that each pass overwrites, so memory use stays fixed
// whatever the stream size. It stops as soon as more than maxRaw bytes appear. Returns true only
// for a stream that reaches its end within maxRaw; empty input gives false.
bool zStreamSound(const char* data, size_t len, size_t maxRaw)
{
    z_stream zs{};
    if (len == 0 || inflateInit(&zs) != Z_OK)
        return false;
    std::vector<unsigned char> scratch(size_t(1) << 16);
    const Bytef* next = reinterpret_cast<const Bytef*>(data);
    size_t remaining = len;
    size_t produced = 0;
    int rc = Z_OK;
    for (;;) {
        if (zs.avail_in == 0 && remaining > 0) {
            const uInt chunk = uInt(std::min<size_t>(remaining, std::numeric_limits<uInt>::max()));
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = chunk;
            next += chunk;
            remaining -= chunk;
        }
        zs.next_out = scratch.data();
        zs.avail_out = uInt(scratch.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += scratch.size() - zs.avail_out;
        if (rc == Z_STREAM_END || produced > maxRaw)
            break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0)
            break;   // the stream stops before its end
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END && produced <= maxRaw;
}

bool zStreamSound(const QByteArray& stored) { return zStreamSound(stored.constData(), size_t(stored.size())); }

bool zCodecHeader(const char* data, size_t len)
{
    // Checks only the first two bytes against fixed values and nothing after them.
    return len >= 2 && uchar(data[0]) == 0x78 && uchar(data[1]) == 0x9C;
}

bool zCodecHeader(const QByteArray& stored) { return zCodecHeader(stored.constData(), size_t(stored.size())); }

bool zIsStreamOf(const QByteArray& stored, qint64 minRaw, qint64 maxRaw)
{
    // Fewer stored bytes than minRaw are required, so only data that actually shrank qualifies.
    // With minRaw 100 and maxRaw 200, 40 stored bytes that decode to 150 pass, while 120 stored
    // bytes are refused without decoding.
    if (minRaw <= 0 || maxRaw < minRaw || stored.size() >= minRaw || !zCodecHeader(stored))
        return false;
    QByteArray raw;
    return zInflate(stored.constData(), size_t(stored.size()), raw, size_t(maxRaw)) == InflateStatus::Ok &&
           raw.size() >= minRaw;
}

} // namespace orvo::common
