#pragma once

#include <QIcon>
#include <QString>

namespace lumavue {

// Resources the program loads by name from its embedded resource file.
namespace AppResources {
// Makes the embedded resources available (once, before the first lookup).
void initialize();
// A toolbar image by its name ("Photo", "Line", ...); a null icon when it is missing.
QIcon toolbarImage(const QString &name);
// The tooltip of a toolbar image: English for language 0, Chinese otherwise.
QString toolbarTooltip(const QString &imageName, int language);
// A text of the main string table; "" when the key is missing.
QString localizedString(const QString &key);
} // namespace AppResources

} // namespace lumavue
