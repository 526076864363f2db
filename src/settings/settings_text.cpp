#include "settings/settings_text.h"
