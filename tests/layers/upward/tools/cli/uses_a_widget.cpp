// A tool that reaches into the windows.
#include "ui/main_window.h"
