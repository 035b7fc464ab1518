#pragma once
// How many heaps the C library's allocator keeps for the process's threads.

namespace kn::host {

// Call first in main, before any thread starts. By default every thread that allocates
// gets its own heap, and a heap keeps what it once held: each worker that built a list
// of every note kept that much memory after the list was gone, so re-opening the list
// grew the process without end. One heap for all: with two, the workers' heap still
// grew by a third over twenty re-openings of every note.
void limitMallocArenas();

}  // namespace kn::host
