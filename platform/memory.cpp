#include "platform/memory.h"

#include <malloc.h>

namespace tidewell::platform {

void keepFreedMemory() {
    // Blocks up to 8 MiB come from the heap, and up to 32 MiB of free heap stays mapped.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}

}  // namespace tidewell::platform
