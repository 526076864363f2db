// The platform may ask for the system: not a fault.
#include "platform/regular_file.h"

#ifdef __linux__
#include <sys/stat.h>
#endif
