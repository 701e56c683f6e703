#pragma once

namespace lumavue {

// Sets the C library's allocator up for a program that holds a few large picture buffers
// (frames, textures, work buffers of several MB each). Call once at start-up, before any
// thread is started.
void tuneHeapForLargeBuffers();

} // namespace lumavue
