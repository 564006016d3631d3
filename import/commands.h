// The handlers of the three import commands, for the module's command table.
#pragma once

#include "host/sds.h"

namespace importing {
int kvimprtz1(const sds_resbuf* args);
int kvimprtz2(const sds_resbuf* args);
int kvimprtxyz(const sds_resbuf* args);
}  // namespace importing
