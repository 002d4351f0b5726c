#include "controls/draw_image_static.h"

#include <cstring>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/image.h>

CDrawImageStatic::CDrawImageStatic() = default;

CDrawImageStatic::~CDrawImageStatic() = default;

bool CDrawImageStatic::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
  if (!parent) return false;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE)) return false;
  BindEvents();
  return true;
}

bool CDrawImageStatic::SubclassDlgItem(int id, wxWindow* parent) {
  if (!parent) return false;
  wxWindow* placeholder = parent->FindWindow(id);
  if (!placeholder || placeholder == this) return false;
  const wxRect rect = placeholder->GetRect();
  if (!Create(parent, id, rect.GetPosition(), rect.GetSize())) return false;
  MoveAfterInTabOrder(placeholder);
  Show(placeholder->IsShown());
  placeholder->Destroy();
  return true;
}

void CDrawImageStatic::BindEvents() {
  Bind(wxEVT_PAINT, &CDrawImageStatic::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &CDrawImageStatic::OnEraseBackground, this);
  Bind(wxEVT_SIZE, &CDrawImageStatic::OnSize, this);
}

void CDrawImageStatic::LoadImageFile(std::string path) {
  if (!controls::preview_skips_path(path)) {
    m_scaled = wxBitmap();
    m_scaledFor = {};
    const imaging::Status status = m_image.Load(path);
    m_error = status ? std::string() : status.message;
  }
  if (GetHandle()) Refresh(true);
}

void CDrawImageStatic::DrawPreview(wxDC& dc, const wxSize& client) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(0, 0, client.x, client.y);
  if (!m_image.IsValid()) return;
  const controls::FitRect target =
      controls::fit_picture(m_image.GetWidth(), m_image.GetHeight(), client.x, client.y);
  if (target.width <= 0 || target.height <= 0) return;
  if (!m_scaled.IsOk() || m_scaledFor.width != target.width || m_scaledFor.height != target.height) {
    m_scaled = wxBitmap();
    imaging::ScaledPixels pixels;
    imaging::Status status = m_image.DrawScaled(static_cast<uint32_t>(target.width),
                                                      static_cast<uint32_t>(target.height), pixels);
    if (status && pixels.rgb.size() != static_cast<size_t>(target.width) * target.height * 3)
      status = imaging::Status::Error("cannot scale: unexpected pixel buffer size");
    if (!status) {
      m_error = status.message;
      return;
    }
    wxImage image(target.width, target.height, false);
    std::memcpy(image.GetData(), pixels.rgb.data(), pixels.rgb.size());
    m_scaled = wxBitmap(image);
  }
  m_scaledFor = target;
  dc.DrawBitmap(m_scaled, target.x, target.y, false);
}

void CDrawImageStatic::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DrawPreview(dc, GetClientSize());
}

void CDrawImageStatic::OnEraseBackground(wxEraseEvent&) {
  // Painting covers the whole client area.
}

void CDrawImageStatic::OnSize(wxSizeEvent& event) {
  Refresh(true);
  event.Skip();
}
