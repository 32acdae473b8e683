#pragma once

namespace plat {

// Keeps large blocks that are freed and made again soon (a map preview's vertex arrays, a few
// hundred MB each time) on the heap instead of handing them back to the system, so that the
// next map reuses resident pages instead of faulting fresh ones in. Does nothing where the C
// library has no such tuning.
void KeepLargeBlocksResident();

// Hands the free pages at the top and in the middle of the heap back to the system now.
void ReleaseFreedMemory();

}  // namespace plat
