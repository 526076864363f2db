// A layer that reaches up: the block telling the window about itself.
#pragma once

#include "platform/window.h"
#include "app/connection.h"
