// CDrawImageStatic: a static that shows a picture file scaled to fit its client area, aspect ratio
// kept, centred on white. The imaging layer reads and scales the picture; the scaled pixels are
// kept until the size of the area or the picture changes, so repaints do not scale again.
#pragma once

#include <string>
#include <wx/bitmap.h>
#include <wx/control.h>

#include "controls/image_fit.h"
#include "imaging/image.h"

class wxDC;

class CDrawImageStatic : public wxControl {
 public:
  CDrawImageStatic();
  ~CDrawImageStatic() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

  // Takes over the parent's control `id` (made from a dialog template): same id, place, tab
  // position; the control is destroyed. False when the parent has no such control.
  bool SubclassDlgItem(int id, wxWindow* parent);

  // Shows the picture of the file at path (UTF-8). A path holding ".ppm" in any case loads nothing
  // and the picture shown so far stays. A file that cannot be read leaves the area white; the
  // reason is kept in LastError. Repaints in every case.
  void LoadImageFile(std::string path);

  const imaging::Image& Picture() const { return m_image; }
  const std::string& LastError() const { return m_error; }

  // Paints white and the fitted picture onto dc for a client area of the given size.
  void DrawPreview(wxDC& dc, const wxSize& client);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnSize(wxSizeEvent& event);
  void BindEvents();

  imaging::Image m_image;
  std::string m_error;
  wxBitmap m_scaled;  // the picture at m_scaledFor's size, or invalid
  controls::FitRect m_scaledFor;
};
