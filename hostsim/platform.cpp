// Threads and module loading on POSIX systems and on Windows.
#include "hostsim/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

#include <new>

namespace hostsim {

namespace {
// Carries fn and arg to the new thread through the single pointer a thread entry takes. It lives
// on the heap because start may return before the thread has read it.
struct Start {
    void (*fn)(void*);
    void* arg;
};
}  // namespace

#if defined(_WIN32)

// Copies the Start and frees it before calling fn: fn may end the thread through exit_current, and
// then nothing after the call would run.
static DWORD WINAPI thread_entry(LPVOID raw) {
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.fn(start.arg);
    return 0;
}

bool ModuleThread::start(void (*fn)(void*), void* arg) {
    auto* start = new (std::nothrow) Start{fn, arg};
    if (start == nullptr) return false;
    HANDLE handle = CreateThread(nullptr, 0, thread_entry, start, 0, nullptr);
    // No thread was made, so the Start still belongs to this call; after a success thread_entry
    // frees it.
    if (handle == nullptr) {
        delete start;
        return false;
    }
    handle_ = handle;
    started_ = true;
    return true;
}

void ModuleThread::join() {
    if (!started_) return;
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    // Clearing started_ makes a second join return at once instead of waiting on a closed handle.
    started_ = false;
}

void ModuleThread::exit_current() { ExitThread(0); }

bool LoadedModule::open(const std::string& path, const char* symbol, std::string& error) {
    // The length -1 makes the count include the closing zero, so "a.dll" gives 6.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC found = GetProcAddress(module, symbol);
    if (found == nullptr) {
        error = path + " has no " + symbol;
        // Unloads the library again, so a failed open leaves handle_ and symbol_ as they were.
        FreeLibrary(module);
        return false;
    }
    handle_ = module;
    symbol_ = reinterpret_cast<void*>(found);
    return true;
}

// symbol_ points into the library and must not be used after this. A second call finds handle_
// null and frees nothing.
void LoadedModule::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    symbol_ = nullptr;
}

#else

static void* thread_entry(void* raw) {
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.fn(start.arg);
    return nullptr;
}

bool ModuleThread::start(void (*fn)(void*), void* arg) {
    auto* start = new (std::nothrow) Start{fn, arg};
    if (start == nullptr) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, thread_entry, start) != 0) {
        delete start;
        return false;
    }
    id_ = static_cast<unsigned long long>(thread);
    started_ = true;
    return true;
}

void ModuleThread::join() {
    if (!started_) return;
    pthread_join(static_cast<pthread_t>(id_), nullptr);
    started_ = false;
}

void ModuleThread::exit_current() { pthread_exit(nullptr); }

bool LoadedModule::open(const std::string& path, const char* symbol, std::string& error) {
    // RTLD_NOW makes an unresolved function fail the load here rather than in the middle of a
    // later call; RTLD_LOCAL keeps the module's symbols from serving libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : ("cannot load " + path);
        return false;
    }
    void* found = dlsym(handle, symbol);
    if (found == nullptr) {
        error = path + " has no " + symbol;
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    symbol_ = found;
    return true;
}

void LoadedModule::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    symbol_ = nullptr;
}

#endif

LoadedModule::~LoadedModule() { close(); }

}  // namespace hostsim
