/*
 * Defines the shared settings object, whose members start at zero.
 */
#include "settings/dashboard_settings.h"

namespace tachyra {

DashboardSettings dashboardSettings;

}  // namespace tachyra
