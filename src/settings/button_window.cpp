#include "settings/button_window.h"
