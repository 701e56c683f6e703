#pragma once

#include "measure/Shape.h"
#include "measure/ShapeModel.h"

namespace lumavue::bench {

// The benchmarks' crowd of figures: `figures` circles of radius 30 to 69 laid out over a
// width x height picture (60 pixels in from its edges), each labelled once the model draws
// them. The model is left with no figure being drawn; the caller picks the tool.
inline void addLabelledCircles(ShapeModel &model, int figures, int width, int height)
{
    for (int k = 0; k < figures; ++k) {
        const Point2D centre{double(60 + (k * 97) % (width - 120)), double(60 + (k * 61) % (height - 120))};
        model.setOperation(OprCircle);
        SHAPE &circle = model.newShape(centre);
        circle.pt2 = Point2D{centre.x + 30 + k % 40, centre.y};
    }
    model.setIDrawingShape(ShapeModel::kNone);
}

} // namespace lumavue::bench
