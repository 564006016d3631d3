// The module's binding to its host. The module source calls sds_printf(...)
// and the rest by name; how those names reach the host's functions is the
// platform's affair, and all of it is here.
//
// ELF: the module's sds_ references are undefined symbols, bound by the
// dynamic loader from the process that loads it. The module is linked with
// -z now, so a missing one makes the load fail, naming it, before anything
// runs: nothing is left to do at entry.
//
// Windows: tavrin.dll imports no host library. Its sds_ declarations are
// dllimport, so that each call is compiled as a call through the pointer
// __imp_<function>, as for any imported function; this file defines those
// pointers itself and fills them, once, from the process that loaded the
// module: the executable first, then every other module loaded in it. A
// call through the pointer is the call written in the source, so the
// variadic sds_printf, sds_buildlist and sds_command get their arguments
// exactly as the caller passed them.
#include "host/binding.h"

#if defined(_WIN32)

#include <windows.h>
// The module list from kernel32 itself (K32EnumProcessModules), not from
// psapi.dll, which not every host has loaded.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/sds.h"

// Every host function the module calls. A name not declared in host/sds.h
// fails the build here; a declared one missing here fails the link of
// tavrin.dll, which then has an unresolved __imp_ pointer.
#define TAVRIN_HOST_FUNCTIONS(X)                                                                              \
    X(SDS_GetGlobals) X(sds_init) X(sds_link) X(sds_exit) X(sds_defun) X(sds_getfuncode) X(sds_getargs)     \
    X(sds_retint) X(sds_retlist) X(sds_fail) X(sds_printf) X(sds_newrb) X(sds_buildlist) X(sds_relrb)       \
    X(sds_ssget) X(sds_sslength) X(sds_ssname) X(sds_entget) X(sds_entgetx) X(sds_entnext) X(sds_entlast)   \
    X(sds_entmod) X(sds_regapp) X(sds_tblsearch) X(sds_command) X(sds_cmd) X(sds_getvar) X(sds_setvar)      \
    X(sds_getfiled) X(sds_initget) X(sds_getkword) X(sds_getstring) X(sds_rtos) X(sds_toupper)

#define TAVRIN_STRING(text) #text
#define TAVRIN_SYMBOL(prefix, name) TAVRIN_STRING(prefix) #name

// The pointer a dllimport call of name goes through, under the symbol name
// the compiler gives it (__imp_ and the platform's label prefix). Null until
// the binding fills it.
#define TAVRIN_DEFINE_SLOT(name) \
    extern "C" FARPROC slot_##name __asm__(TAVRIN_SYMBOL(__imp_ __USER_LABEL_PREFIX__, name)); \
    FARPROC slot_##name = nullptr;
TAVRIN_HOST_FUNCTIONS(TAVRIN_DEFINE_SLOT)

namespace host {

namespace {

struct Slot {
    const char* name;  // the function's exported name
    FARPROC* pointer;  // where calls of it look for it
};

#define TAVRIN_SLOT_ROW(name) {(static_cast<void>(sizeof(&::name)), #name), &slot_##name},
const Slot slots[] = {TAVRIN_HOST_FUNCTIONS(TAVRIN_SLOT_ROW)};

// The loading process's modules in search order: the executable, then the
// others as the system lists them, leaving out this module.
std::vector<HMODULE> modules_to_search() {
    std::vector<HMODULE> modules;
    HMODULE executable = GetModuleHandleW(nullptr);
    if (executable != nullptr) modules.push_back(executable);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&modules_to_search), &self);
    std::vector<HMODULE> loaded(64);
    for (;;) {
        DWORD needed = 0;
        const DWORD room = static_cast<DWORD>(loaded.size() * sizeof(HMODULE));
        if (!EnumProcessModules(GetCurrentProcess(), loaded.data(), room, &needed)) break;
        if (needed <= room) {
            loaded.resize(needed / sizeof(HMODULE));
            for (HMODULE module : loaded) {
                if (module != executable && module != self) modules.push_back(module);
            }
            break;
        }
        // More modules than room (some may have been loaded meanwhile).
        loaded.resize(needed / sizeof(HMODULE) + 16);
    }
    return modules;
}

// Looks every function up and fills the pointers when all are found.
// Returns the names of the missing ones, in which case every pointer stays
// null.
std::string bind_all() {
    const std::vector<HMODULE> modules = modules_to_search();
    std::vector<FARPROC> found;
    std::string missing;
    for (const Slot& slot : slots) {
        FARPROC address = nullptr;
        for (HMODULE module : modules) {
            address = GetProcAddress(module, slot.name);
            if (address != nullptr) break;
        }
        if (address == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(slot.name);
        found.push_back(address);
    }
    if (missing.empty()) {
        for (std::size_t i = 0; i < found.size(); ++i) *slots[i].pointer = found[i];
    }
    return missing;
}

void report(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    OutputDebugStringA(message);
}

}  // namespace

bool bind_to_host() {
    try {
        // One search, at the first entry: its answer stands for the
        // module's life, and a later entry after a failed one reports alike.
        static const std::string missing = bind_all();
        if (missing.empty()) return true;
        report(("tavrin: the host does not provide " + missing + "; the module does not run.\n").c_str());
    } catch (const std::bad_alloc&) {
        report("tavrin: out of memory while binding to the host; the module does not run.\n");
    }
    return false;
}

}  // namespace host

#else

namespace host {

bool bind_to_host() { return true; }

}  // namespace host

#endif
