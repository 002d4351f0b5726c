#include "platform/dialog_template.h"

#include <cstdint>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/resources.h"

namespace platform {

int mul_div(int value, int numerator, int denominator) {
  if (denominator == 0) return 0;
  int64_t p = static_cast<int64_t>(value) * numerator;
  int64_t d = denominator;
  if (d < 0) {
    p = -p;
    d = -d;
  }
  // Round half away from zero.
  int64_t q = p >= 0 ? (p * 2 + d) / (d * 2) : -((-p * 2 + d) / (d * 2));
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int>(q);
}

wxRect dialog_units_to_pixels(const wxRect& u, DialogBaseUnits base) {
  return wxRect(mul_div(u.x, base.cx, 4), mul_div(u.y, base.cy, 8), mul_div(u.width, base.cx, 4),
                mul_div(u.height, base.cy, 8));
}

wxSize dialog_units_to_pixels(const wxSize& u, DialogBaseUnits base) {
  return wxSize(mul_div(u.x, base.cx, 4), mul_div(u.y, base.cy, 8));
}

DialogBaseUnits measure_base_units(const wxWindow& window) {
  int w = 0, h = 0;
  window.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  DialogBaseUnits base;
  base.cx = (w / 26 + 1) / 2;
  base.cy = window.GetCharHeight();
  if (base.cx < 1) base.cx = 1;
  if (base.cy < 1) base.cy = 1;
  return base;
}

namespace {

long border_style(unsigned style) {
  if (style & StyleSunken) return wxBORDER_SUNKEN;
  if (style & StyleBorder) return wxBORDER_SIMPLE;
  return wxBORDER_NONE;
}

long align_style(unsigned style) {
  if (style & StyleCentre) return wxALIGN_CENTRE_HORIZONTAL;
  if (style & StyleRight) return wxALIGN_RIGHT;
  return wxALIGN_LEFT;
}

// A check box or radio button is never lower than the toolkit draws its mark: GTK measures a
// lower one again on every layout and complains each time. It keeps the template's width and
// stays centred on the template's row.
wxWindow* fit_height(wxWindow* w, const wxRect& r) {
  const int best = w->GetBestSize().y;
  if (best > r.height) w->SetSize(r.x, r.y - (best - r.height) / 2, r.width, best);
  return w;
}

wxWindow* make_control(wxDialog& dlg, const DialogControl& c, const wxRect& r) {
  const wxWindowID id = c.id < 0 ? wxID_ANY : c.id;
  const wxString text = c.text ? wxString::FromUTF8(c.text) : wxString();
  const wxPoint pos = r.GetPosition();
  const wxSize size = r.GetSize();
  switch (c.kind) {
    case ControlKind::Label:
      return new wxStaticText(&dlg, id, text, pos, size,
                              align_style(c.style) | wxST_NO_AUTORESIZE | border_style(c.style));
    case ControlKind::PushButton: {
      // Exact fit: GTK's default padding leaves no room for the text of narrow buttons ("...").
      auto* b = new wxButton(&dlg, id, text, pos, size, wxBU_EXACTFIT);
      if (c.style & StyleDefault) b->SetDefault();
      return b;
    }
    case ControlKind::Bitmap: {
      // A picture static takes the size of its bitmap, whatever the template says.
      wxBitmap bmp = load_bitmap(c.resource);
      auto* s = new wxStaticBitmap(&dlg, id, bmp, pos, wxDefaultSize, border_style(c.style));
      if (bmp.IsOk()) s->SetSize(s->GetBestSize());
      return s;
    }
    case ControlKind::Separator:
      return new wxStaticLine(&dlg, id, pos, size,
                              size.x >= size.y ? wxLI_HORIZONTAL : wxLI_VERTICAL);
    case ControlKind::Placeholder:
      return new wxWindow(&dlg, id, pos, size, border_style(c.style));
    case ControlKind::Edit:
      return new wxTextCtrl(&dlg, id, text, pos, size, border_style(c.style));
    case ControlKind::CheckBox:
      return fit_height(new wxCheckBox(&dlg, id, text, pos, size), r);
    case ControlKind::RadioButton:
      return fit_height(new wxRadioButton(&dlg, id, text, pos, size, (c.style & StyleGroup) ? wxRB_GROUP : 0), r);
    case ControlKind::ComboBox:
      // The template's height is that of the open list; the closed box keeps its natural height.
      return new wxComboBox(&dlg, id, text, pos, wxSize(size.x, -1), 0, nullptr, wxCB_READONLY);
    case ControlKind::GroupBox:
      return new wxStaticBox(&dlg, id, text, pos, size);
  }
  return nullptr;
}

}  // namespace

DialogBaseUnits build_dialog(wxDialog& dialog, const DialogTemplate& tmpl) {
  const char* face = tmpl.font_face ? tmpl.font_face : "Arial";
  const int points = tmpl.font_points > 0 ? tmpl.font_points : 8;
  dialog.SetFont(wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                        wxString::FromUTF8(face)));
  if (tmpl.title) dialog.SetTitle(wxString::FromUTF8(tmpl.title));
  const DialogBaseUnits base = measure_base_units(dialog);
  dialog.SetClientSize(dialog_units_to_pixels(wxSize(tmpl.cx, tmpl.cy), base));
  const int client_width = dialog.GetClientSize().x;
  for (const DialogControl& c : tmpl.controls) {
    const wxRect r = dialog_units_to_pixels(wxRect(c.x, c.y, c.cx, c.cy), base);
    wxWindow* w = make_control(dialog, c, r);
    if (!w) continue;
    // A picture that the template stretches to the dialog's right edge (a banner) reaches it under
    // any font: a bitmap narrower than the dialog is stretched sideways to its width.
    if (auto* picture = dynamic_cast<wxStaticBitmap*>(w); picture && c.x + c.cx >= tmpl.cx) {
      const wxBitmap bmp = picture->GetBitmap();
      const int want = client_width - r.x;
      if (bmp.IsOk() && bmp.GetWidth() < want) {
        wxImage image = bmp.ConvertToImage();
        image.Rescale(want, bmp.GetHeight(), wxIMAGE_QUALITY_HIGH);
        picture->SetBitmap(wxBitmap(image));
        picture->SetSize(picture->GetBestSize());
      }
    }
    if (c.style & StyleDisabled) w->Disable();
    if (c.style & StyleHidden) w->Hide();
  }
  return base;
}

}  // namespace platform
