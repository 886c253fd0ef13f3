// The heap's arenas for the process's threads, bounded before any thread allocates.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mervo {

// glibc gives each thread that meets contention an arena of its own, up to eight per core, and
// memory freed into one arena serves only that arena: the preview decoders and the store's
// workers each kept their own free megabytes, and a second pass through a long chat grew the
// heap again. With a few arenas the threads share what is freed. Four rather than two: with
// two, half the workers shared the event loop's arena, and while the chats were decrypted the
// loop waited for its lock about a hundred times on the way to the list's first frame (about
// 2 MB more after a long chat's scroll). glibc reads the bound when it makes the second arena,
// so this runs first in main.
inline void boundHeapArenas() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace mervo
