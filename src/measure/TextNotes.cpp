#include "measure/TextNotes.h"

#include <memory>
#include <string>

namespace lumavue {

void setInputText(ShapeModel& model, std::string_view text, int32_t status)
{
    switch (status) {
    case InputTextStart: {
        model.setOperation(OprDrag);
        model.setOpr2(0);
        const ClipSpace& clip = model.clipSpace();
        SHAPE& note = model.newShape(
            Point2D{double(clip.width / 2 + 10), double(clip.height / 2 - 38)});
        note.type = OprText;
        note.text = std::make_shared<const std::string>(kTextNotePlaceholder);
        const int32_t index = model.shapeCount() - 1;
        model.setIDrawingShape(index);
        model.setISelectedShape(index); // shown with its box while it is typed
        model.setIHoverShape(ShapeModel::kNone);
        model.redrawSelectedShape(index);
        break;
    }
    case InputTextEdited: {
        const int32_t last = model.shapeCount() - 1;
        SHAPE* note = model.shapeAt(last);
        if (note == nullptr)
            return;
        model.setIDrawingShape(last);
        note->text = std::make_shared<const std::string>(text);
        model.redrawSelectedShape(last);
        break;
    }
    case InputTextCanceled: {
        const int32_t last = model.shapeCount() - 1;
        if (!model.isValidIndex(last))
            return;
        model.setIDrawingShape(last);
        // removeLastShape also clears a selection that pointed at the removed note, so the next
        // shape made at that index does not come up selected.
        if (text.empty())
            model.removeLastShape();
        break;
    }
    default:
        break;
    }
}

} // namespace lumavue
