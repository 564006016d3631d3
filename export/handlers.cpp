// The export and listing functions. Their point gathering and file writing
// are not built yet; until they are, each says so and fails cleanly.
#include <string>

#include "host/handlers.h"

namespace exporting {

namespace {
int not_available(const char* name) {
    sds_fail((std::string("\n") + name + " is not available yet.").c_str());
    return SDS_ERROR;
}
}  // namespace

int listnode(const sds_resbuf*) { return not_available("listnode"); }
int listnode2(const sds_resbuf*) { return not_available("listnode2"); }
int kvexprtz1(const sds_resbuf*) { return not_available("kvexprtz1"); }
int kvexprtz2(const sds_resbuf*) { return not_available("kvexprtz2"); }
int kvexprtz3(const sds_resbuf*) { return not_available("kvexprtz3"); }

}  // namespace exporting
