#pragma once

#include <QFont>

namespace lumavue {

// The font of figure labels and notes: the system's general font, light, at the settings'
// text size in pixels.
QFont labelFont(int textSize);

} // namespace lumavue
