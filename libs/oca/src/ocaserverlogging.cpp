/*
 * Defines the "ocaserver" logging category, which shows warnings and more severe messages by
 * default.
 */
#include <oca/ocaserverlogging.h>

Q_LOGGING_CATEGORY(OCAServer, "ocaserver", QtWarningMsg)
