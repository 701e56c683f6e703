/*
 * Looks up icons and texts by name in the resources built into the program. Each lookup calls
 * initialize() first, and the two JSON tables are read once, at first use, so a failed load leaves
 * an empty table for the rest of the run.
 */
#include "app/AppResources.h"

#include "core/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside and
// initialize() calls it.
static void initLumavueResources() { Q_INIT_RESOURCE(lumavue); }

namespace lumavue::AppResources {

namespace {
QJsonObject loadJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp, "Resource %s is missing", qUtf8Printable(path));
        return {};
    }
    return QJsonDocument::fromJson(f.readAll()).object();
}
} // namespace

void initialize()
{
    static bool done = false;
    if (!done) {
        initLumavueResources();
        done = true;
    }
}

QIcon toolbarImage(const QString &name)
{
    initialize();
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        qCWarning(lcApp, "Toolbar image %s is missing", qUtf8Printable(name));
        return {};
    }
    return QIcon(path);
}

QString toolbarTooltip(const QString &imageName, int language)
{
    initialize();
    static const QJsonObject table = loadJson(QStringLiteral(":/strings/tooltips.json"));
    const QJsonArray texts = table.value(imageName).toArray();
    // An unknown name gives an empty array, and at() beyond the end gives an undefined value, so
    // the result is an empty string.
    return texts.at(language == 0 ? 0 : 1).toString();
}

QString localizedString(const QString &key)
{
    initialize();
    static const QJsonObject table = loadJson(QStringLiteral(":/strings/en.json"));
    return table.value(key).toString(QString());
}

} // namespace lumavue::AppResources
