// The core drawing for itself.
#include <QLabel>

#include "link/frames.h"
