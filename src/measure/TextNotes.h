#pragma once

// The text tool: a note is created as a placeholder near the picture centre, follows the typing
// in the text dialog, and is kept or (on Cancel) removed again.

#include "measure/ShapeModel.h"

#include <cstdint>
#include <string_view>

namespace lumavue {

enum InputTextStatus : int32_t {
    InputTextStart = 0,    // create the placeholder note (the text is ignored)
    InputTextEdited = 1,   // the dialog's text changed
    InputTextCanceled = 2, // the dialog was cancelled (an empty text removes the note)
};

inline constexpr std::string_view kTextNotePlaceholder = " Text... ";

// Applies one step of the text tool to the model. The steps address the last shape in the list:
// while the dialog is modal nothing else can add shapes, so that is the note made at the start.
void setInputText(ShapeModel& model, std::string_view text, int32_t status);

} // namespace lumavue
