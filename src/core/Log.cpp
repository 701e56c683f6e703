#include "core/Log.h"

// Quiet by default: only warnings and errors reach the terminal. `--verbose` shows the
// diagnostic lines (info), QT_LOGGING_RULES picks categories and levels, for example
// QT_LOGGING_RULES="lumavue.*.debug=true" for everything.
Q_LOGGING_CATEGORY(lcApp, "lumavue.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCapture, "lumavue.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "lumavue.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDevices, "lumavue.devices", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPreview, "lumavue.preview", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMeasure, "lumavue.measure", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCamera, "lumavue.camera", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUsb, "lumavue.usb", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "lumavue.platform", QtWarningMsg)

namespace lumavue {

void enableVerboseLogging()
{
    // Set as the program's own rules, so QT_LOGGING_RULES and a logging configuration file
    // still override them.
    QLoggingCategory::setFilterRules(QStringLiteral("lumavue.*.info=true"));
}

} // namespace lumavue
