#include "core/HeapTuning.h"

#include <malloc.h>

namespace lumavue {

// glibc serves a block above its mmap threshold (128 KiB at first) with a mapping of its own,
// which goes back to the system when freed. But each such free raises the threshold to the
// block's size (up to 32 MiB), so after the first frame-sized buffer is freed, later ones come
// from the arenas instead, and a freed buffer in the middle of an arena stays resident. At
// 1920x1080 that left some 30 MB of dead frames and textures resident for good. A fixed
// threshold keeps every buffer of 1 MiB or more in its own mapping: returned on free, and only
// the pages written take memory (an encoder's worst-case output buffer, mostly unused).
// Buffers that large are made a few dozen times per stream (pools and textures are reused), so
// the extra mapping and page faults cost nothing measurable; smaller blocks are unaffected.
void tuneHeapForLargeBuffers()
{
    constexpr int kLargeBufferBytes = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
}

} // namespace lumavue
