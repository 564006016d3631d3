// Reals as sds_rtos writes them: decimal ("%.*f") or scientific ("%.*E"),
// with no sign on a value that rounds to zero, by the host's formatter.
#include "hostsim/runtime/session.h"
#include "hostsim/system/format.h"

namespace hostsim {

int real_to_text(double value, int mode, int precision, char* result, std::size_t size) {
    if (result == nullptr || size == 0) return SDS_REJECT;
    if (precision < 0) precision = 0;
    if (precision > 16) precision = 16;
    if (mode != 1 && mode != 2) return SDS_REJECT;
    const bool written = mode == 2 ? fixed_real(value, precision, result, size)
                                   : scientific_real(value, precision, result, size);
    return written ? SDS_NORMAL : SDS_ERROR;
}

}  // namespace hostsim
