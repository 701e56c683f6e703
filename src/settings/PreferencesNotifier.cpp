/*
 * Provides the process-wide notifier, created on first use and shared afterwards.
 */
#include "settings/PreferencesNotifier.h"

namespace lumavue {

PreferencesNotifier &PreferencesNotifier::instance()
{
    static PreferencesNotifier notifier;
    return notifier;
}

} // namespace lumavue
