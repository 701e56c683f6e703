#pragma once

#include "settings/KeyValueStore.h"

#include <QHash>
#include <QSettings>

#include <memory>

namespace lumavue {

// The per-user defaults store: QSettings in Lumavue's own text-only format (see
// IniSettingsFormat), of organisation and application "Lumavue" (on Linux
// ~/.config/Lumavue/Lumavue.conf), or a file given by path (for --settings and tests).
//
// A settings path that exists but is not a regular file (a device, a pipe, a folder) is never
// opened: reading it could block or never end, and saving would replace it. The store then
// keeps its values in memory for the run and synchronize() reports why.
class QSettingsStore final : public KeyValueStore {
public:
    QSettingsStore();
    explicit QSettingsStore(const QString &iniFile);

    void registerDefault(const QString &key, const QVariant &value) override;
    bool synchronize() override;
    QString lastError() const override { return m_lastError; }
    QVariant objectForKey(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;

    QString fileName() const { return m_fileName; }

    // ~/.config/Lumavue/Lumavue.conf (XDG_CONFIG_HOME honoured).
    static QString defaultFileName();

private:
    // Empty when `path` is absent or a regular file (through any links), else the reason.
    static QString refusalReason(const QString &path);

    QString m_fileName;
    std::unique_ptr<QSettings> m_settings; // null when the path was refused
    QHash<QString, QVariant> m_memory;     // the values while m_settings is null
    QHash<QString, QVariant> m_defaults;
    QString m_lastError;
};

} // namespace lumavue
