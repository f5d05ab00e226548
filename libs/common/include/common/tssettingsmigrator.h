#pragma once

// Carries the settings of the product's older name over to the current
// ones, once: every key the current settings lack is copied, the
// quick-start tour is shown again, and the older store is emptied and its
// file deleted.
class TSSettingsMigrator
{
public:
    // Call before anything reads the stored settings.
    static void migrate();

    // The older product's application name.
    static const char* const olderApplicationName;
};
