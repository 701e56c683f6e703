#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace lumavue {

// "YYYYMMDD_HHMMSS_mmm.<extension>" from the local time. When that name is taken (two files in
// the same millisecond), "_1", "_2" ... goes before the extension.
QString makeNewFileName(const QString &extension, const QDateTime &localTime,
                        const std::function<bool(const QString &name)> &isTaken = {});

// The still that goes with a movie: the movie's name with ".mp4" replaced by ".png".
QString movieStillName(const QString &movieName);
bool isMovieName(const QString &name);

// The outcome of checking a new name the user typed for a saved file.
struct RenameCheck {
    bool ok = false;
    QString name;  // the name to use (the old extension kept)
    QString error; // why it was refused
};
// A bare name: no path separators, no leading dot, not empty; the old file's extension is kept
// (added when the user left it out or typed another one).
RenameCheck checkNewFileName(const QString &oldName, const QString &typed);

} // namespace lumavue
