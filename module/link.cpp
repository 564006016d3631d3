// The module's life inside the host: the entry point, the link loop, the
// command table and the dispatch of every invocation to its handler.
#include <exception>
#include <iterator>
#include <new>

#include "export/commands.h"
#include "host/binding.h"
#include "host/list.h"
#include "import/commands.h"
#include "linework/commands.h"
#include "module/entry.h"
#include "queries/commands.h"

namespace tavrin {

const Command command_table[] = {
    {"getcrd", queries::getcrd},           {"getnum", queries::getnum},
    {"listnode", exporting::listnode},     {"listnode2", exporting::listnode2},
    {"kvexprtz1", exporting::kvexprtz1},   {"kvexprtz2", exporting::kvexprtz2},
    {"kvexprtz3", exporting::kvexprtz3},   {"c:kvimprtz1", importing::kvimprtz1},
    {"c:kvimprtz2", importing::kvimprtz2}, {"c:kvimprtxyz", importing::kvimprtxyz},
    {"c:kvlinetz", linework::kvlinetz},
};
const int command_count = static_cast<int>(std::size(command_table));

namespace {

// The application name and the one-entry argument vector that points at it:
// written once at entry, alive as long as the module.
char app_name[512];
char* app_argv[1] = {app_name};

int link_status_for(int result) { return result == SDS_NORMAL ? SDS_LINK_OK : SDS_LINK_FAILED; }

}  // namespace

int register_functions() {
    for (int code = 0; code < command_count; ++code) {
        if (sds_defun(command_table[code].name, static_cast<short>(code)) == 0) return SDS_ERROR;
    }
    return SDS_NORMAL;
}

int dispatch_function() {
    const int code = sds_getfuncode();
    if (code < 0 || code >= command_count) {
        sds_fail("Received nonexistent function code.");
        return SDS_ERROR;
    }
    host::List args(sds_getargs());
    // No exception may reach the host: a handler that runs out of memory
    // inside the standard library fails like any other.
    try {
        return command_table[code].handler(args.get());
    } catch (const std::bad_alloc&) {
        sds_fail("Out of memory.");
    } catch (const std::exception& error) {
        sds_fail(error.what());
    }
    return SDS_ERROR;
}

void link_loop(int argc, char* argv[]) {
    int status = SDS_LINK_OK;
    sds_init(argc, argv);
    for (;;) {
        const int request = sds_link(status);
        if (request < 0) {
            sds_printf("Vozaza: bad status from sds_link() = %d\n", request);
            sds_exit(-1);
        }
        status = SDS_LINK_OK;
        if (request == SDS_REQUEST_LOAD) {
            status = link_status_for(register_functions());
            sds_printf("%s", "\ntavrin loaded.\n");
        } else if (request == SDS_REQUEST_INVOKE) {
            status = link_status_for(dispatch_function());
        }
    }
}

}  // namespace tavrin

extern "C" void SDS_EntryPoint(void) {
    // A host without every function the module calls gets none called.
    if (!host::bind_to_host()) return;
    void* word1 = nullptr;
    void* word2 = nullptr;
    SDS_GetGlobals(tavrin::app_name, &word1, &word2);
    tavrin::app_name[sizeof tavrin::app_name - 1] = '\0';
    tavrin::link_loop(1, tavrin::app_argv);
}
