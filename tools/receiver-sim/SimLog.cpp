#include "SimLog.h"

// Information too: the tablet is a developer's tool.
Q_LOGGING_CATEGORY(lcSim, "pavix.sim", QtInfoMsg)
