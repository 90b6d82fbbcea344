// Compiled as platform code is: with the platform layer's include path alone. The build of
// this file must fail, because the platform layer may not see the system built on it.
#include "app/form1.h"
