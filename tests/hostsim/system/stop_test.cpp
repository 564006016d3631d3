// The stop handler seen from the code it interrupts.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "hostsim/system/stop.h"

namespace {

// The handler's wake-up write fails once its pipe is full (EAGAIN): the
// interrupted code must still find its own errno, as a failed fwrite about
// to be reported would.
TEST(StopHandler, TheHandlerLeavesErrnoAsItFoundIt) {
    hostsim::catch_stop_signals();
    hostsim::set_interrupt_cancels(false);
    // More signals than a pipe holds bytes.
    for (int k = 0; k < 70000; ++k) {
        errno = ENOSPC;
        std::raise(SIGTERM);
        ASSERT_EQ(errno, ENOSPC) << "after signal " << k;
    }
    EXPECT_EQ(hostsim::stop_signal(), SIGTERM);
    hostsim::clear_stop();
    hostsim::drain_stop_wakeup();
}

}  // namespace
