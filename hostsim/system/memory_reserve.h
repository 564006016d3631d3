// Memory set aside at the start of a run and given back the first time
// memory runs out, so that what follows has room: the message, the drawing
// put back as it was, the end-of-run save.
#pragma once

namespace hostsim {

// Sets the reserve aside; a second call keeps the first reserve.
void keep_memory_reserve();
// Gives the reserve back; true when there was one to give.
bool release_memory_reserve();

}  // namespace hostsim
