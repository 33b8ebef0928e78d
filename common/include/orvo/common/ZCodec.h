#pragma once
// The zlib codec of acquisition blobs.
#include <QByteArray>
#include <cstddef>

namespace orvo::common {

// RFC 1950 stream at the default level: the same bytes as compress2(Z_DEFAULT_COMPRESSION).
QByteArray zCompress(const QByteArray&);

enum class InflateStatus { Ok, Corrupt, TooLarge };
// Inflates one zlib stream into out (replaced). TooLarge when the result would exceed
// maxOut bytes; Corrupt on a truncated or damaged stream. out is empty unless Ok.
InflateStatus zInflate(const char* data, size_t len, QByteArray& out, size_t maxOut);

} // namespace orvo::common
