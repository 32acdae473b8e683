#pragma once

namespace plat {

// Keeps large blocks that are freed and made again soon (a map preview's vertex arrays, a few
// hundred MB each time) on the heap instead of handing them back to the system, so that the
// next map reuses resident pages instead of faulting fresh ones in. Does nothing where the C
// library has no such tuning.
void KeepLargeBlocksResident();

// The opposite: every block of 256 KiB or more is mapped on its own and handed back to the
// system when freed, and free pages at the top of the heap go back beyond 1 MiB (a start that
// makes and drops large scratch copies one after the other).
void ReturnLargeBlocksWhenFreed();

// Hands the free pages at the top and in the middle of the heap back to the system now.
void ReleaseFreedMemory();

}  // namespace plat
