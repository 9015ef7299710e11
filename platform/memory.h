#pragma once

namespace tidewell::platform {

// Lets the allocator keep freed memory for the next page instead of handing it back to the
// system after every page: a run allocates and frees a few hundred kilobytes a page, and
// returning them each time costs a system call and fresh zeroed pages. Called once at start.
void keepFreedMemory();

}  // namespace tidewell::platform
