#include "platform/settings/QSettingsStore.h"

#include "core/Log.h"

namespace lumavue {

QSettingsStore::QSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumavue"),
                                             QStringLiteral("Lumavue")))
{
}

QSettingsStore::QSettingsStore(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

void QSettingsStore::registerDefault(const QString &key, const QVariant &value)
{
    m_defaults.insert(key, value);
}

void QSettingsStore::synchronize()
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcSettings, "Settings file %s could not be read or written", qUtf8Printable(m_settings->fileName()));
}

QVariant QSettingsStore::objectForKey(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.isValid())
        return v;
    return m_defaults.value(key);
}

void QSettingsStore::setObject(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

} // namespace lumavue
