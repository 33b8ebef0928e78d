#include "acq/BlobCodec.h"

#include <orvo/common/ZCodec.h>

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace orvobox::blob {

QByteArray compress(const QByteArray& raw)
{
    return orvo::common::zCompress(raw);
}

InflateResult inflateCapped(const char* data, size_t len, QByteArray& out, size_t maxOut)
{
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return InflateResult::Corrupt;
    // The expected size is allocated at once; an unknown (large) cap grows as the data comes.
    constexpr size_t kDirect = size_t(64) << 20;
    QByteArray buf;
    buf.resize(static_cast<qsizetype>(maxOut <= kDirect ? maxOut : std::min(maxOut, std::max<size_t>(len * 4, 1 << 16))));
    size_t produced = 0;
    size_t consumed = 0;
    int rc = Z_OK;
    // Fed in slices so that sizes beyond uInt are handled.
    while (produced < maxOut) {
        if (zs.avail_in == 0) {
            const size_t slice = std::min<size_t>(len - consumed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
            zs.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        if (produced == static_cast<size_t>(buf.size()))
            buf.resize(static_cast<qsizetype>(std::min(maxOut, static_cast<size_t>(buf.size()) * 2)));
        zs.next_out = reinterpret_cast<Bytef*>(buf.data() + produced);
        zs.avail_out = static_cast<uInt>(std::min<size_t>(static_cast<size_t>(buf.size()) - produced, UINT_MAX));
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed >= len) {
            rc = Z_DATA_ERROR;  // the stream stops before its end
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    inflateEnd(&zs);
    if (rc == Z_STREAM_END || (produced >= maxOut && (rc == Z_OK || rc == Z_BUF_ERROR))) {
        buf.truncate(static_cast<qsizetype>(produced));
        out = std::move(buf);
        return InflateResult::Ok;
    }
    return InflateResult::Corrupt;
}

} // namespace orvobox::blob
