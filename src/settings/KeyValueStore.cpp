/*
 * Reads integers and strings out of the QVariant a store returns, treating an absent key as 0 or
 * empty.
 */
#include "settings/KeyValueStore.h"

#include <algorithm>
#include <cstdint>

namespace lumavue {

int KeyValueStore::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid())
        return 0;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok)
        return int(std::clamp<qlonglong>(n, INT32_MIN, INT32_MAX));
    // A hand-edited value such as "26px" reads like a lenient number parser would.
    const QString s = v.toString().trimmed();
    // Keeps an optional sign and the digits after it: "26px" stops at index 2 and gives 26, "px"
    // leaves nothing and gives 0.
    int i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    while (i < s.size() && s[i].isDigit())
        ++i;
    return s.left(i).toInt();
}

QString KeyValueStore::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.isValid() ? v.toString() : QString();
}

} // namespace lumavue
