// Host: the public face of a Session, with the command line that drives it.
#include "hostsim/commands/host.h"

#include "hostsim/commands/command_line.h"
#include "hostsim/runtime/session.h"
#include "platform/drive_c.h"

namespace hostsim {

// Passes nearly every call on to the one Session it owns, which holds the drawing, the registered
// names, the failures and the counts. Host itself adds the naming of requests and invocations, and
// sends command lines through the functions of the command line with that Session. Requests for an
// invocation are turned into invoke, while other requests are finished here once their status is
// known. The drive C calls go to the platform instead and touch no Session.
Host::Host(Options options) : session_(std::make_unique<Session>(std::move(options))) {}

// Defined here because the header only declares Session, and unique_ptr needs the complete type to
// delete it.
Host::~Host() = default;

bool Host::start(std::string& error) { return session_->start(error); }
int Host::first_link_status() const { return session_->first_status(); }

int Host::request(int code) {
    const bool invoking = code == SDS_REQUEST_INVOKE;
    // Runs the function code the session holds at the moment, without arguments. It returns before
    // finish_invocation below, which is for the other requests.
    if (invoking) return invoke(session_->function_code(), nullptr);
    // The status is kept first, so that what the caller gets is the answer to the request and not
    // affected by the finishing step.
    const int status = session_->request(code);
    session_->finish_invocation(code == SDS_REQUEST_LOAD ? "the load request" : "request " + std::to_string(code));
    return status;
}

int Host::load() { return request(SDS_REQUEST_LOAD); }

int Host::invoke(int function_code, sds_resbuf* args) {
    // The name handed on with the invocation: "function code 7" when nothing is registered under
    // 7. Such a code is still passed to the session.
    std::string name = "function code " + std::to_string(function_code);
    for (const auto& [registered, code] : session_->registered()) {
        // No break, so of several names sharing a code the last in the map's order is used.
        if (code == function_code) name = registered;
    }
    return session_->invoke(function_code, args, name);
}

std::optional<int> Host::function_code(const std::string& name) const { return session_->registered_code(name); }

const std::map<std::string, int>& Host::registered() const { return session_->registered(); }

void Host::within_invocation(const std::function<void()>& fn) { session_->within_invocation(fn); }

// The qualifier is needed: inside the class, plain run_line would find this member and hide the
// free function.
bool Host::run_line(const std::string& line) { return hostsim::run_line(*session_, line); }
void Host::run() { run_lines(*session_); }
const Failures& Host::failures() const { return session_->failures(); }

std::string Host::last_value() const { return session_->last_value(); }
bool Host::module_running() const { return session_->module_running(); }

Drawing& Host::drawing() { return session_->drawing(); }
const Drawing& Host::drawing() const { return session_->drawing(); }
void Host::set_drawing(std::unique_ptr<Drawing> drawing, const std::string& name) {
    session_->replace_drawing(std::move(drawing), name);
}
void Host::set_symbol_loader(SymbolLoader loader) { session_->set_symbol_loader(std::move(loader)); }
void Host::set_writer(Output output, DrawingWriter writer) { session_->set_writer(output, std::move(writer)); }
bool Host::write_drawing(Output output, const std::string& path, std::string& error) const {
    return session_->write_drawing(output, path, error);
}
bool Host::set_drive_c(const std::string& directory) { return platform::set_drive_c(directory); }
std::string Host::map_path(const std::string& path) const { return platform::drive_c_path(path); }

long Host::cells_outstanding() const { return session_->cells_outstanding(); }
long Host::leaks() const { return session_->leaks(); }
long Host::misuses() const { return session_->misuses(); }
long Host::calls(Call call) const { return session_->calls(call); }
void Host::fail_call(Call call, long nth, int status) { session_->fail_call(call, nth, status); }
void Host::record_calls(bool on) { session_->record_calls(on); }
const std::vector<std::string>& Host::recorded_calls() const { return session_->recorded_calls(); }

// The reference is good only as long as this Host lives.
Session& Host::session() { return *session_; }

}  // namespace hostsim
