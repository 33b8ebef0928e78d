#pragma once
// The zlib form of acquisition blobs, in memory.
#include <QByteArray>
#include <cstddef>

namespace orvobox::blob {

// Largest inflation accepted when the expected size is not known.
constexpr size_t kMaxInflated = size_t(8002) * 65535;

// RFC 1950 stream at the default level (the bytes of compress2(Z_DEFAULT_COMPRESSION)).
QByteArray compress(const QByteArray& raw);

enum class InflateResult { Ok, Corrupt };
// Inflates one zlib stream into out, keeping at most maxOut bytes: whatever the stream holds
// beyond maxOut is inflated only to reach the stream's end, and not kept. Ok only for a stream
// read to its end whose check (Adler-32) matches what it gave; Corrupt on a damaged or
// truncated stream (out is then empty), also when its first maxOut bytes came out. out may be
// shorter than maxOut when the stream ends first. The last two
// large streams inflated are remembered: inflating one of them again gives the same bytes
// without inflating.
InflateResult inflateCapped(const char* data, size_t len, QByteArray& out, size_t maxOut);
// The same for a stream held in an array; a remembered stream then shares the array's bytes
// instead of copying them.
InflateResult inflateCapped(const QByteArray& stream, QByteArray& out, size_t maxOut);

} // namespace orvobox::blob
