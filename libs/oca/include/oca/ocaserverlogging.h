#pragma once

#include <QLoggingCategory>

// The one logging category of the OCP.1 library, "ocaserver": warnings and
// criticals on, info and debug lines off unless the logging rules enable them.
Q_DECLARE_LOGGING_CATEGORY(OCAServer)
