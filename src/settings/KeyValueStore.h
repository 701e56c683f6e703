#pragma once

#include <QString>
#include <QVariant>

namespace lumavue {

// The per-user defaults store. Registered defaults are fallbacks for absent keys only;
// registering writes nothing to the store.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual void registerDefault(const QString &key, const QVariant &value) = 0;
    // Writes pending changes and reads the store again; false when that failed, with
    // lastError() saying why in plain words.
    virtual bool synchronize() = 0;
    virtual QString lastError() const { return QString(); }

    // The stored value, else the registered default, else an invalid QVariant.
    virtual QVariant objectForKey(const QString &key) const = 0;
    virtual void setObject(const QString &key, const QVariant &value) = 0;

    // 0 when absent or not a number.
    int integerForKey(const QString &key) const;
    // Empty when absent.
    QString stringForKey(const QString &key) const;
    void setInteger(const QString &key, int value) { setObject(key, value); }
    void setString(const QString &key, const QString &value) { setObject(key, value); }
};

} // namespace lumavue
