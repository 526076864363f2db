#include "settings/button_window_rules.h"
