// What the stand-in host needs of its platform: a thread for the module that
// can be ended from inside, loading a module from a file, and the few facts
// of the process the command-line host asks for.
#pragma once

#include <cstdio>
#include <string>

namespace hostsim {

class ModuleThread {
public:
    // Starts fn(arg) on a new thread. False when no thread can be made.
    bool start(void (*fn)(void*), void* arg);
    // Waits for the thread to end.
    void join();
    bool joinable() const { return started_; }
    // Ends the calling thread at once. Its stack is not unwound on every
    // platform: call it only where the module holds nothing.
    [[noreturn]] static void exit_current();

private:
    bool started_ = false;
    [[maybe_unused]] void* handle_ = nullptr;  // the thread's handle on Windows
    unsigned long long id_ = 0;
};

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Opens the library at path and finds symbol; false with a reason.
    bool open(const std::string& path, const char* symbol, std::string& error);
    void* symbol() const { return symbol_; }
    void close();

private:
    void* handle_ = nullptr;
    void* symbol_ = nullptr;
};

// The folder of the running executable, where the module is installed
// beside it; argv0's folder when the system does not say, "." at last.
std::string program_folder(const char* argv0);

// The module's file name in the folder it is installed in.
std::string module_file_in(const std::string& folder);

// Whether stream is a terminal: one that echoes typed lines itself, or
// that can show progress drawn over itself.
bool is_terminal(std::FILE* stream);

}  // namespace hostsim
