#pragma once
// Work split in pieces that a few pool threads share with the caller.
#include <functional>

namespace orvobox {

// Calls piece(k) once for every k in 0..count-1 and returns when all have returned. The caller
// takes pieces itself while up to `helpers` threads of Qt's global pool take others: a helper
// that starts late (a busy machine) finds nothing left, so the whole never takes longer than
// the caller doing every piece, beyond a small start-up. The first exception a piece throws is
// thrown again here, once every piece that began has ended.
void forEachPiece(int count, int helpers, const std::function<void(int)>& piece);

} // namespace orvobox
