// Threads and module loading on POSIX systems and on Windows.
#include "hostsim/system/platform.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

#include <new>

namespace hostsim {

namespace {
// Carries fn and arg through the one pointer a thread entry takes. start() allocates it; once the
// thread is created, the thread owns and frees it, and if creation fails start() frees it itself.
struct Start {
    void (*fn)(void*);
    void* arg;
};
}  // namespace

#if defined(_WIN32)

static DWORD WINAPI thread_entry(LPVOID raw) {
    // Copied to the stack and the heap block freed before fn runs, because fn may end the thread
    // through exit_current, and then nothing after the call would run.
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.fn(start.arg);
    return 0;
}

bool ModuleThread::start(void (*fn)(void*), void* arg) {
    // The nothrow form turns exhausted memory into a false return instead of an exception.
    auto* start = new (std::nothrow) Start{fn, arg};
    if (start == nullptr) return false;
    HANDLE handle = CreateThread(nullptr, 0, thread_entry, start, 0, nullptr);
    if (handle == nullptr) {
        delete start;
        return false;
    }
    handle_ = handle;
    started_ = true;
    return true;
}

void ModuleThread::join() {
    // Covers a thread that never started and a second join: started_ is cleared below, so the
    // handle is waited on and closed once per start.
    if (!started_) return;
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    started_ = false;
}

void ModuleThread::exit_current() { ExitThread(0); }

// The path as Windows takes it. Paths the host builds are UTF-8; one typed
// on the command line comes in the ANSI code page, so that is the fallback.
static bool wide_path(const std::string& path, std::wstring& wide) {
    // UTF-8 has to come first: with MB_ERR_INVALID_CHARS it refuses bytes that are not UTF-8,
    // which sends them on to the ANSI page. That page is tried without the flag, so in the other
    // order it could take UTF-8 text and give wrong letters.
    for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        // This call only measures. The -1 makes the length count the final NUL, so "a.dll" gives
        // 6, and the resize below cuts the string back to 5.
        const int length = MultiByteToWideChar(page, flags, path.c_str(), -1, nullptr, 0);
        if (length <= 0) continue;
        wide.assign(static_cast<std::size_t>(length), L'\0');
        if (MultiByteToWideChar(page, flags, path.c_str(), -1, wide.data(), length) != length) continue;
        wide.resize(static_cast<std::size_t>(length) - 1);
        return true;
    }
    return false;
}

// The system's own words for an error code, with the code itself.
static std::string system_message(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system makes the buffer and stores its address in text, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    // System messages end in a period and a line break. Without them the number can follow:
    // "Access is denied.\r\n" for code 5 becomes "Access is denied, error 5".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    const std::string number = "error " + std::to_string(code);
    return message.empty() ? number : message + ", " + number;
}

bool LoadedModule::open(const std::string& path, const char* symbol, std::string& error) {
    std::wstring wide;
    if (path.empty() || !wide_path(path, wide)) {
        error = "cannot load \"" + path + "\": not a path";
        return false;
    }
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (" + system_message(GetLastError()) + ")";
        return false;
    }
    FARPROC found = GetProcAddress(module, symbol);
    if (found == nullptr) {
        error = path + " has no " + symbol;
        FreeLibrary(module);
        return false;
    }
    // The members are set only when both library and symbol are found, so a failed open leaves
    // them as they were.
    handle_ = module;
    symbol_ = reinterpret_cast<void*>(found);
    return true;
}

// Clearing both members lets close() run again, as it does from the destructor after an explicit
// call. symbol_ points into the library and is no use once that is unloaded.
void LoadedModule::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    symbol_ = nullptr;
}

static std::string folder_of_exe() {
    wchar_t wide[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    // A path too long for the buffer is cut and reported as MAX_PATH, so that counts as failure
    // too; the empty result sends program_folder on to argv0.
    if (length == 0 || length >= MAX_PATH) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), path.data(), bytes, nullptr, nullptr);
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string module_file_in(const std::string& folder) { return folder + "\\tavrin.dll"; }

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

#else

static void* thread_entry(void* raw) {
    // Copied and freed before the call, since pthread_exit inside fn never returns here.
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
    // Joining the same pthread twice is undefined, so started_ guards the call and is cleared
    // after it.
    if (!started_) return;
    pthread_join(static_cast<pthread_t>(id_), nullptr);
    started_ = false;
}

void ModuleThread::exit_current() { pthread_exit(nullptr); }

bool LoadedModule::open(const std::string& path, const char* symbol, std::string& error) {
    // RTLD_NOW resolves the module's functions at load, so a missing one fails here with a reason
    // and not at its first call. RTLD_LOCAL keeps its symbols from being used by libraries loaded
    // later.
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

static std::string folder_of_exe() {
    char buffer[4096];
    // readlink writes no NUL, so the string is built from the returned length. Where /proc does
    // not exist the call fails and the folder comes back empty.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

std::string module_file_in(const std::string& folder) { return folder + "/libtavrin.so"; }

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

#endif

LoadedModule::~LoadedModule() { close(); }

std::string program_folder(const char* argv0) {
    const std::string folder = folder_of_exe();
    if (!folder.empty()) return folder;
    const std::string path = argv0 != nullptr ? argv0 : "";
    // Either separator counts: "bin/host" gives "bin", and a bare "host" gives ".".
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

}  // namespace hostsim
