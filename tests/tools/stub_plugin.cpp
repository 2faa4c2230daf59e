// A library that looks like the plug-in but exports only fioGetCap: pictconv
// must name the first export it lacks instead of calling through a null one.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t fioGetCap(void *) { return 1; }
