// What a loadable module must not be: a library tied to the stand-in host's
// runtime, calling a function that the host interface does not declare. The
// module symbol check must refuse it on both counts.
#include "host/sds.h"

extern "C" int not_a_host_function(int value);

extern "C" __attribute__((visibility("default"))) int stray_entry() {
    sds_printf("%s", "stray");
    return not_a_host_function(1);
}
