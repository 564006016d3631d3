// The handlers of the two query functions, getcrd and getnum, for the
// module's command table.
#pragma once

#include "host/sds.h"

namespace queries {
int getcrd(const sds_resbuf* args);
int getnum(const sds_resbuf* args);
}  // namespace queries
