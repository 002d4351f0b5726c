// The program's own mouse cursors, compiled in from res/art like its bitmaps and icons. Each is a
// picture whose transparent pixels are marked None, plus the pixel that points (its hot spot).
#pragma once

#include <wx/cursor.h>
#include <wx/image.h>

namespace platform {

struct CursorResource {
  int id;
  const char* const* xpm;
  int hot_x;  // the hot spot, in pixels from the picture's top-left corner
  int hot_y;
};

// The cursor resource with that number; nullptr when there is none.
const CursorResource* find_cursor_resource(int id);

// A cursor's picture with its hot spot set (wxIMAGE_OPTION_CUR_HOTSPOT_X / _Y); an invalid image
// when there is none.
wxImage load_cursor_image(int id);

// A cursor resource; wxNullCursor when there is none.
wxCursor load_cursor(int id);

}  // namespace platform
