#pragma once
// Work split in pieces that a few pool threads share with the caller.
#include <functional>

namespace orvobox {

// Calls piece(k) once for every k in 0..count-1 and returns when all have returned. The caller
// takes pieces itself while up to `helpers` threads of Qt's global pool take others, no more
// than the cores the machine's load average leaves idle (none on a busy machine: the caller
// does every piece). A helper that starts late finds nothing left. The first exception a piece
// throws is thrown again here, once every piece that began has ended.
void forEachPiece(int count, int helpers, const std::function<void(int)>& piece);

} // namespace orvobox
