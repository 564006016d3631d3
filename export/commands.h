// The handlers of the listing and export functions, for the module's
// command table.
#pragma once

#include "host/sds.h"

namespace exporting {
int listnode(const sds_resbuf* args);
int listnode2(const sds_resbuf* args);
int kvexprtz1(const sds_resbuf* args);
int kvexprtz2(const sds_resbuf* args);
int kvexprtz3(const sds_resbuf* args);
}  // namespace exporting
