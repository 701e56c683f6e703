#pragma once

#include "measure/ScaleBar.h"

#include <QFont>
#include <QImage>
#include <QString>

namespace lumavue {

// Burns a scale bar into a photo: the bar and its label in one colour on a backing of the
// opposite one, dark on a bright corner and light on a dark one. `font` gives the family; its
// size is set from the picture. Returns the layout used (not valid: the picture is unchanged,
// as for an uncalibrated picture or one too small for any bar).
ScaleBarLayout burnScaleBar(QImage &picture, float pixelsPerUnit, const QString &unit, ScaleBarCorner corner,
                            const QFont &font = QFont());

} // namespace lumavue
