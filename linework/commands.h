// The handler of the linework command, for the module's command table.
#pragma once

#include "host/sds.h"

namespace linework {
int kvlinetz(const sds_resbuf* args);
}  // namespace linework
