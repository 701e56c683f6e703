#pragma once

#include <QObject>

namespace lumavue {

// The application-wide "PreferencesDidChange" notification: posted by whoever saved edited
// settings (the options dialog), heard by every part that draws with them.
class PreferencesNotifier : public QObject {
    Q_OBJECT
public:
    static PreferencesNotifier &instance();

    void postPreferencesDidChange(QObject *sender) { emit preferencesDidChange(sender); }

signals:
    void preferencesDidChange(QObject *sender);

private:
    PreferencesNotifier() = default;
};

} // namespace lumavue
