// What the stand-in host needs of its platform: a thread for the module that
// can be ended from inside, and loading a module from a file.
#pragma once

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

}  // namespace hostsim
