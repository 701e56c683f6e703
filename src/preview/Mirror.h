#pragma once

namespace lumavue {

// A mirror of the whole picture: left to right (the horizontal flip) or top to bottom (the
// vertical flip).
enum class Mirror { None, LeftRight, TopBottom };

} // namespace lumavue
