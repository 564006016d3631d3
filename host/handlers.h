// The handlers of the ten registered functions, one per command_table row.
#pragma once

#include "host/sds.h"

namespace queries {
int getcrd(const sds_resbuf* args);
int getnum(const sds_resbuf* args);
}  // namespace queries

namespace exporting {
int listnode(const sds_resbuf* args);
int listnode2(const sds_resbuf* args);
int kvexprtz1(const sds_resbuf* args);
int kvexprtz2(const sds_resbuf* args);
int kvexprtz3(const sds_resbuf* args);
}  // namespace exporting

namespace importing {
int kvimprtz1(const sds_resbuf* args);
int kvimprtz2(const sds_resbuf* args);
int kvimprtxyz(const sds_resbuf* args);
}  // namespace importing
