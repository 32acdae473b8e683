#pragma once
// Live key state from the X server.

namespace plat::x11_keys {

// True when the key is held now; false when there is no display or no key for it.
bool IsDown(int virtualKey);

}  // namespace plat::x11_keys
