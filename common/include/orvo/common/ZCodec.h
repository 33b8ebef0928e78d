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

// Whether stored bytes are one whole stream of the codec whose check (Adler-32) matches what it
// holds: the stream is read to its end and nothing is kept. A stream that holds more than maxRaw
// bytes is not taken as sound (no recording is that large).
bool zStreamSound(const char* data, size_t len, size_t maxRaw = size_t(1) << 30);
bool zStreamSound(const QByteArray& stored);

// Whether stored bytes begin as the streams of zCompress do (deflate, 32 KB window, default
// level: 0x78 0x9C). A recording whose compression mark was lost is told by it.
bool zCodecHeader(const char* data, size_t len);
bool zCodecHeader(const QByteArray& stored);

// Whether a stored recording is a stream of this codec holding a raw recording of minRaw to
// maxRaw bytes: shorter than minRaw (a raw recording is never shorter, so it is never taken
// for one), the codec's header, and one whole stream that inflates to that size.
bool zIsStreamOf(const QByteArray& stored, qint64 minRaw, qint64 maxRaw);

} // namespace orvo::common
