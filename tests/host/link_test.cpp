/*
 * Compiles the host fixture header with nothing included before it, and defines one
 * zero-initialised global.
 */
#include "support/host_fixture.h"
int x;
