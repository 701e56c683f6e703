/*
 * Builds and checks the names of saved photos and movies as plain string work; nothing here
 * touches the disk, and whether a name is in use is asked through the caller's callback.
 */
#include "app/FileNames.h"

#include <QFileInfo>

namespace lumavue {

QString makeNewFileName(const QString &extension, const QDateTime &t,
                        const std::function<bool(const QString &)> &isTaken)
{
    const QDate d = t.date();
    const QTime c = t.time();
    const QString base = QString::asprintf("%d%02d%02d_%02d%02d%02d_%03d", d.year(), d.month(), d.day(), c.hour(),
                                           c.minute(), c.second(), c.msec());
    QString name = base + QLatin1Char('.') + extension;
    // Without a callback the first name is returned unchecked. With one, 5 March 2024 09:07:02.045
    // and "png" give 20240305_090702_045.png, then 20240305_090702_045_1.png and so on until a
    // name is free.
    for (int suffix = 1; isTaken && isTaken(name); ++suffix)
        name = QStringLiteral("%1_%2.%3").arg(base).arg(suffix).arg(extension);
    return name;
}

bool isMovieName(const QString &name)
{
    return name.endsWith(QLatin1String("mp4"));
}

QString movieStillName(const QString &movieName)
{
    QString still = movieName;
    // Case-sensitive: a name without this exact ending is kept whole and ".png" is added to it.
    if (still.endsWith(QLatin1String(".mp4")))
        still.chop(4);
    return still + QStringLiteral(".png");
}

RenameCheck checkNewFileName(const QString &oldName, const QString &typed)
{
    RenameCheck check;
    QString name = typed.trimmed();
    if (name.isEmpty()) {
        check.error = QStringLiteral("A file name cannot be empty.");
        return check;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) {
        check.error = QStringLiteral("A file name cannot contain \"/\" or \"\\\".");
        return check;
    }
    if (name.startsWith(QLatin1Char('.'))) {
        check.error = QStringLiteral("A file name cannot start with a dot.");
        return check;
    }
    const QString extension = QFileInfo(oldName).suffix();
    // Case is ignored here, so for an old a.png, "cells.v2" becomes cells.v2.png, while
    // "cells.PNG" becomes cells.png below.
    if (!extension.isEmpty() && QFileInfo(name).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        name += QLatin1Char('.') + extension;
    else if (!extension.isEmpty()) // keep the old spelling of the extension
        name = name.left(name.size() - extension.size()) + extension;
    check.ok = true;
    check.name = name;
    return check;
}

} // namespace lumavue
