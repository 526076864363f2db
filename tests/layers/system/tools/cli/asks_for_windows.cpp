// A tool may have parts per system of its own: not a fault.
#ifdef _WIN32
#include <windows.h>
#endif
