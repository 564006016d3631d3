// Host: the public face of a Session.
#include "hostsim/runtime/host.h"

#include "hostsim/runtime/session.h"
#include "platform/drive_c.h"

namespace hostsim {

const char* call_name(Call call) {
    static const char* const names[] = {
        "sds_newrb",   "sds_buildlist", "sds_entget",  "sds_entgetx",   "sds_entnext",  "sds_entlast",
        "sds_entmod",  "sds_ssget",     "sds_sslength", "sds_ssname",   "sds_command",  "sds_getvar",
        "sds_setvar",  "sds_tblsearch", "sds_regapp",  "sds_defun",     "sds_getfiled", "sds_getstring",
        "sds_getkword", "sds_initget",  "sds_rtos",    "sds_getargs",   "sds_retint",   "sds_retlist"};
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(Call::count), "a name per call");
    return names[static_cast<std::size_t>(call)];
}

Host::Host(Options options) : session_(std::make_unique<Session>(std::move(options))) {}

Host::~Host() = default;

bool Host::start(std::string& error) { return session_->start(error); }
int Host::first_link_status() const { return session_->first_status(); }

int Host::request(int code) {
    const bool invoking = code == SDS_REQUEST_INVOKE;
    if (invoking) return invoke(session_->function_code, nullptr);
    const int status = session_->request(code);
    session_->finish_invocation(code == SDS_REQUEST_LOAD ? "the load request" : "request " + std::to_string(code));
    return status;
}

int Host::load() { return request(SDS_REQUEST_LOAD); }

int Host::invoke(int function_code, sds_resbuf* args) {
    std::string name = "function code " + std::to_string(function_code);
    for (const auto& [registered, code] : session_->registered) {
        if (code == function_code) name = registered;
    }
    return session_->invoke(function_code, args, name);
}

std::optional<int> Host::function_code(const std::string& name) const {
    const auto found = session_->registered.find(name);
    if (found == session_->registered.end()) return std::nullopt;
    return found->second;
}

const std::map<std::string, int>& Host::registered() const { return session_->registered; }

void Host::within_invocation(const std::function<void()>& fn) { session_->within_invocation(fn); }

bool Host::run_line(const std::string& line) { return session_->run_line(line); }
void Host::run() { session_->run(); }
const Failures& Host::failures() const { return session_->failures; }

std::string Host::last_value() const { return session_->last_value; }
bool Host::module_running() const { return session_->module_running(); }

Drawing& Host::drawing() { return *session_->drawing; }
void Host::set_drawing(std::unique_ptr<Drawing> drawing, const std::string& name) {
    session_->replace_drawing(std::move(drawing), name);
}
void Host::set_symbol_loader(SymbolLoader loader) { session_->symbol_loader = std::move(loader); }
void Host::set_drawing_saver(DrawingSaver saver) { session_->drawing_saver = std::move(saver); }
bool Host::set_drive_c(const std::string& directory) { return platform::set_drive_c(directory); }
std::string Host::map_path(const std::string& path) const { return platform::drive_c_path(path); }

long Host::cells_outstanding() const { return session_->cells_outstanding(); }
long Host::leaks() const { return session_->leaks; }
long Host::misuses() const { return session_->misuses; }
long Host::calls(Call call) const { return session_->calls(call); }
void Host::fail_call(Call call, long nth, int status) { session_->fail_call(call, nth, status); }
void Host::record_calls(bool on) { session_->record_calls(on); }
const std::vector<std::string>& Host::recorded_calls() const { return session_->recorded_calls(); }

Session& Host::session() { return *session_; }

}  // namespace hostsim
