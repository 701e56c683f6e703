/*
 * Keeps settings in a QSettings object or, when the path was refused at construction, in a hash in
 * memory. Whether m_settings is null decides between the two for the whole life of the store, and
 * reading, writing and saving all test it. Reads fall back to the registered defaults, which stay
 * out of the file. The path is checked again before each explicit save.
 */
#include "platform/settings/QSettingsStore.h"

#include "core/Log.h"
#include "platform/settings/IniSettingsFormat.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace lumavue {

QSettingsStore::QSettingsStore() : QSettingsStore(defaultFileName()) {}

QSettingsStore::QSettingsStore(const QString &iniFile)
{
    m_fileName = iniFile;
    // QSettings reads its file as it is constructed; a special file must be refused before.
    if (const QString why = refusalReason(iniFile); !why.isEmpty()) {
        m_lastError = why;
        qCWarning(lcSettings, "%s", qUtf8Printable(why));
        return;
    }
    m_settings = std::make_unique<QSettings>(iniFile, iniSettingsFormat());
}

QString QSettingsStore::defaultFileName()
{
    // Where QSettings keeps organisation "Lumavue", application "Lumavue" for the user.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Lumavue/Lumavue.conf");
}

QString QSettingsStore::refusalReason(const QString &path)
{
    // QFileInfo follows links, so a link to a regular file is accepted. A dangling link does not
    // "exist" but is still a link; it passes the first test, fails isFile() and is refused, unlike
    // a path with nothing there.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QString();
    if (info.isFile())
        return QString();
    return QStringLiteral("The settings file %1 is not a regular file; Lumavue neither reads nor saves it, and "
                          "settings changed now last only until Lumavue quits.")
        .arg(path);
}

void QSettingsStore::registerDefault(const QString &key, const QVariant &value)
{
    m_defaults.insert(key, value);
}

bool QSettingsStore::synchronize()
{
    if (!m_settings)
        return false; // m_lastError tells why since construction
    // The path may have been replaced since start; QSettings would rename its new file over it.
    if (const QString why = refusalReason(m_fileName); !why.isEmpty()) {
        m_lastError = why;
        qCWarning(lcSettings, "%s", qUtf8Printable(why));
        return false;
    }
    m_settings->sync();
    // m_lastError is cleared on success alone, so after a call it describes that call's outcome
    // and not an older failure.
    switch (m_settings->status()) {
    case QSettings::NoError:
        m_lastError.clear();
        return true;
    case QSettings::AccessError:
        m_lastError = QStringLiteral("The settings file %1 could not be written (%2).")
                          .arg(m_fileName,
                               QFileInfo(m_fileName).exists() && !QFileInfo(m_fileName).isWritable()
                                   ? QStringLiteral("it is read-only")
                                   : QStringLiteral("no permission, or the disk is full"));
        break;
    case QSettings::FormatError:
        m_lastError = QStringLiteral("The settings file %1 could not be read.").arg(m_fileName);
        break;
    }
    qCWarning(lcSettings, "%s", qUtf8Printable(m_lastError));
    return false;
}

QVariant QSettingsStore::objectForKey(const QString &key) const
{
    // An invalid QVariant stands for "not set" in both stores. A key with neither a value nor a
    // default therefore yields an invalid QVariant, while a stored empty string hides the default.
    const QVariant v = m_settings ? m_settings->value(key) : m_memory.value(key);
    if (v.isValid())
        return v;
    return m_defaults.value(key);
}

void QSettingsStore::setObject(const QString &key, const QVariant &value)
{
    if (m_settings)
        m_settings->setValue(key, value);
    else
        m_memory.insert(key, value);
}

} // namespace lumavue
