#include "platform/display_environment.h"

namespace tachyra {

bool windowsNeedANamedDisplay() {
  return false;
}

bool noDisplayNamed() {
  return false;
}

}  // namespace tachyra
