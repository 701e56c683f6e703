#pragma once

#include <QLoggingCategory>

// One logging mechanism for the whole program: Qt logging categories. Diagnostic lines keep the
// texts the program has always printed; the category tells where they come from.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcDevices)
Q_DECLARE_LOGGING_CATEGORY(lcPreview)
Q_DECLARE_LOGGING_CATEGORY(lcMeasure)
Q_DECLARE_LOGGING_CATEGORY(lcCamera)
Q_DECLARE_LOGGING_CATEGORY(lcUsb)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace lumavue {
// Shows the diagnostic (info) lines of every category; `--verbose` asks for this.
void enableVerboseLogging();
} // namespace lumavue
