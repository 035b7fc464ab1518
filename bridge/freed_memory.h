#pragma once
// Hands memory the process has freed back to the system.

namespace kn {

// Every thread that allocates gets a heap of its own from the C library, and a heap keeps
// the pages it once held: after a worker built a list of every note and the list was
// freed, the process stayed that large. Call on a worker thread after freeing much: it
// takes milliseconds and locks each heap in turn while it walks it. Thread-safe.
void returnFreedMemory() noexcept;

}  // namespace kn
