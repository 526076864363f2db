#include "link/virtual_ports.h"
