#pragma once
// With no session bus given, the toolkit's accessibility bridge forks dbus-launch from a thread
// of its own to find or start one. Under the address sanitizer, whose allocator is not
// fork-safe as glibc's is, a child forked while other threads allocate can hang for good.

namespace testing_support {

// Call before the toolkit starts: without a bus address, one that refuses at once is given, so
// that nothing forks; a bus already given is kept.
void AvoidSessionBusFork();

}  // namespace testing_support
