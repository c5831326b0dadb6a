#pragma once
// pavix.sim: the virtual tablet's log (the preloaded simulator library has
// no Qt and keeps its own log file, PAVIX_SIM_LOG).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSim)
