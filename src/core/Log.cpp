#include "core/Log.h"

// Info and above are shown by default; set QT_LOGGING_RULES="lumavue.*.debug=true" for more.
Q_LOGGING_CATEGORY(lcApp, "lumavue.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "lumavue.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "lumavue.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevices, "lumavue.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPreview, "lumavue.preview", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMeasure, "lumavue.measure", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCamera, "lumavue.camera", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUsb, "lumavue.usb", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "lumavue.platform", QtInfoMsg)
