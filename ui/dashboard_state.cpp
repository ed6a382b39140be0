/*
 * Keeps one shared DashboardState; a reset assigns in place, so references stay valid.
 */
#include "ui/dashboard_state.h"

DashboardState& dashboardState() {
    static DashboardState state;
    return state;
}

void resetDashboardState() {
    dashboardState() = DashboardState();
}
