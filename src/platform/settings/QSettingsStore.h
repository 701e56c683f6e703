#pragma once

#include "settings/KeyValueStore.h"

#include <QHash>
#include <QSettings>

#include <memory>

namespace lumavue {

// The per-user defaults store: QSettings of organisation and application "Lumavue" (on Linux
// ~/.config/Lumavue/Lumavue.conf), or an INI file given by path (for --settings and tests).
class QSettingsStore final : public KeyValueStore {
public:
    QSettingsStore();
    explicit QSettingsStore(const QString &iniFile);

    void registerDefault(const QString &key, const QVariant &value) override;
    void synchronize() override;
    QVariant objectForKey(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;

    QString fileName() const { return m_settings->fileName(); }

private:
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QVariant> m_defaults;
};

} // namespace lumavue
