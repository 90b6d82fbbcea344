// Compiled with the include folder of one library or layer alone, and a header of code that it
// may not see: its build must fail for want of that header.
#include LUMETRA_PROBE_HEADER
