// Dialog templates: a dialog described as data, its controls placed in dialog units.
//
// A dialog unit is tied to the dialog's font, as on the platform the dialogs were first drawn for:
// one horizontal unit is a quarter of the font's average character width, one vertical unit an
// eighth of its character height. Building a template measures the font once and places every
// control from those two numbers, so a dialog keeps its proportions under any font.
#pragma once

#include <span>
#include <wx/gdicmn.h>

class wxDialog;
class wxWindow;

namespace platform {

enum class ControlKind {
  Label,        // static text
  PushButton,   // a button; StyleDefault makes it the default one
  Bitmap,       // a static picture showing a bitmap resource at its own size
  Separator,    // a thin etched line (a static one unit high or wide)
  Placeholder,  // an empty child window that an owner-drawn control takes over later
  Edit,         // a one-line text field
  CheckBox,
  RadioButton,  // StyleGroup starts a new group
  ComboBox,     // a drop-down list
  GroupBox,     // a frame with a caption around other controls
};

// Style flags of a control, or-ed together.
enum ControlStyle : unsigned {
  StyleNone = 0,
  StyleBorder = 1u << 0,    // a plain one-pixel border
  StyleSunken = 1u << 1,    // a sunken frame
  StyleDefault = 1u << 2,   // the default push button
  StyleGroup = 1u << 3,     // first control of a group
  StyleCentre = 1u << 4,    // centred text
  StyleRight = 1u << 5,     // right-aligned text
  StyleDisabled = 1u << 6,  // created disabled
  StyleHidden = 1u << 7,    // created hidden
};

struct DialogControl {
  ControlKind kind;
  int id;             // control number; -1 for controls nobody addresses
  const char* text;   // UTF-8 text, or nullptr
  int resource;       // bitmap resource number for Bitmap controls, else 0
  int x, y, cx, cy;   // position and size in dialog units
  unsigned style;     // ControlStyle flags
};

struct DialogTemplate {
  int id;
  const char* title;      // UTF-8 caption, or nullptr for none
  int cx, cy;             // client size in dialog units
  const char* font_face;  // e.g. "Arial"
  int font_points;        // e.g. 8
  bool caption;           // a title bar with the caption
  std::span<const DialogControl> controls;
};

// The two numbers a font gives: its average character width and its character height, in pixels.
struct DialogBaseUnits {
  int cx = 0;
  int cy = 0;
};

// value * numerator / denominator, rounded half away from zero, in 64 bits; 0 for a zero
// denominator.
int mul_div(int value, int numerator, int denominator);

// Dialog units to pixels: x and width by base.cx / 4, y and height by base.cy / 8.
wxRect dialog_units_to_pixels(const wxRect& units, DialogBaseUnits base);
wxSize dialog_units_to_pixels(const wxSize& units, DialogBaseUnits base);

// The average width of the 52 letters A-Z and a-z, rounded, and the character height of the font
// the window uses; never less than 1 each.
DialogBaseUnits measure_base_units(const wxWindow& window);

// Gives the dialog the template's font, client size and controls (placed in pixels converted from
// dialog units with that font). The dialog must exist already and have no children. Returns the
// base units used.
DialogBaseUnits build_dialog(wxDialog& dialog, const DialogTemplate& tmpl);

}  // namespace platform
