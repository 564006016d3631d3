// The import commands. Point file reading and the description library are
// not built yet; until they are, each command says so and fails cleanly.
#include <string>

#include "host/handlers.h"

namespace importing {

namespace {
int not_available(const char* name) {
    sds_fail((std::string("\n") + name + " is not available yet.").c_str());
    return SDS_ERROR;
}
}  // namespace

int kvimprtz1(const sds_resbuf*) { return not_available("kvimprtz1"); }
int kvimprtz2(const sds_resbuf*) { return not_available("kvimprtz2"); }
int kvimprtxyz(const sds_resbuf*) { return not_available("kvimprtxyz"); }

}  // namespace importing
