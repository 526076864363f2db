// A layer above the platform that calls the system itself.
#include "settings/settings_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif
