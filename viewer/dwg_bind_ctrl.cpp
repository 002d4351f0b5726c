#include "viewer/dwg_bind_ctrl.h"

#include <wx/toolbar.h>

#include "controls/custom_tab_ctrl.h"
#include "kit/error.h"
#include "platform/cursors.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "res/viewer_resources.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/layout_tabs.h"
#include "viewer/viewer_texts.h"

CDwgBindCtrl::CDwgBindCtrl(wxWindow* parent, int id, const wxRect& rect)
    : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE | wxTAB_TRAVERSAL, "Peerscope") {
  const wxCursor cursor = platform::load_cursor(res::kIdcViewCursor);
  if (cursor.IsOk()) SetCursor(cursor);
  CreateToolBar();
  m_tabs = new CCustomTabCtrl();
  m_tabs->Create(0, wxRect(0, 0, 100, kMaxTabHeight), this, res::kIdcLayoutTabs);
  m_tabs->AddTab(0, "Model", 0);
  m_tabs->SetTabData(0, 4);
  m_tabs->SelectTab(0);
  m_view = new CDwgCtrl(this, wxID_ANY);
  Bind(wxEVT_SIZE, &CDwgBindCtrl::OnSize, this);
  Bind(wxEVT_TOOL, &CDwgBindCtrl::OnTool, this, kCmdZoomAll, kCmdLayers);
  Bind(EVT_TAB_NOTIFY, &CDwgBindCtrl::OnLayoutTabChange, this, res::kIdcLayoutTabs);
  LayoutChildren();
}

void CDwgBindCtrl::CreateToolBar() {
  m_toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxSize(160, 16),
                            wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
  m_toolbar->SetToolBitmapSize(wxSize(16, 16));
  wxImage strip = platform::load_bitmap(res::kIdbViewerToolbar).ConvertToImage();
  const int commands[6] = {kCmdZoomAll, kCmdZoomWindow, kCmdZoomOut, kCmdZoomIn, kCmdPan, kCmdLayers};
  for (int i = 0; i < 6; ++i) {
    wxBitmap image;
    if (strip.IsOk() && strip.GetWidth() >= 16 * (i + 1)) {
      wxImage part = strip.GetSubImage(wxRect(16 * i, 0, 16, 16));
      part.SetMaskColour(255, 0, 255);
      image = wxBitmap(part);
    } else {
      image = wxBitmap(16, 16);
    }
    m_toolbar->AddTool(commands[i], wxString(), image, viewer_texts::ToolTip(i));
  }
  m_toolbar->Realize();
  m_toolbarHeight = m_toolbar->GetSize().y;
}

void CDwgBindCtrl::LayoutChildren() {
  // The client area: the border is not ours to cover.
  const wxSize c = GetClientSize();
  m_toolbarHeight = m_toolbar->GetBestSize().y;
  m_toolbar->SetSize(0, 0, c.x, m_toolbarHeight);
  if (m_tabsHidden) {
    // The tabs' strip goes to the view; the toolbar stays usable above it.
    m_view->SetSize(0, m_toolbarHeight, c.x, std::max(0, c.y - m_toolbarHeight));
    m_tabs->Hide();
    return;
  }
  m_tabHeight = std::min(c.y, kMaxTabHeight);
  if (m_tabHeight < 0) m_tabHeight = 0;
  m_tabs->SetSize(0, c.y - m_tabHeight, c.x, m_tabHeight);
  const int view_height = std::max(0, c.y - m_toolbarHeight - m_tabHeight);
  m_view->SetSize(0, m_toolbarHeight, c.x, view_height);
  m_tabs->Show();
}

void CDwgBindCtrl::OnSize(wxSizeEvent&) { LayoutChildren(); }

void CDwgBindCtrl::FillLayoutTabs() {
  if (!m_view->Database()) {
    m_tabs->RemoveAllTabs();
    return;
  }
  try {
    const LayoutTabList list = ListLayoutTabs(*m_view->Database());
    m_tabs->RemoveAllTabs();
    for (std::size_t i = 0; i < list.names.size(); ++i)
      m_tabs->AddTab(static_cast<int>(i), wxString::FromUTF8(list.names[i]), 0);
    m_tabs->SelectTab(list.active);
  } catch (const kit::Error&) {
    platform::message_box(viewer_texts::LayoutError(), wxGetTopLevelParent(this) ? wxGetTopLevelParent(this)->GetLabel() : wxString(), wxOK, this);
  }
}

void CDwgBindCtrl::OnLayoutTabChange(TabNotifyEvent& event) {
  event.SetResult(0);
  if (event.GetInfo().code != TCXN_SELCHANGE) return;
  wxString name;
  if (m_tabs->GetTabText(m_tabs->GetCurSel(), name) != 0) return;
  try {
    m_view->SetActiveLayout(name.utf8_string());
  } catch (const kit::Error& e) {
    platform::message_box(viewer_texts::LayoutError() + "\n" + wxString::FromUTF8(e.what()),
                          wxGetTopLevelParent(this) ? wxGetTopLevelParent(this)->GetLabel() : wxString(), wxOK | wxICON_WARNING, this);
  }
}

void CDwgBindCtrl::OnTool(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kCmdZoomAll: m_view->OnZoomAll(); break;
    case kCmdZoomWindow: m_view->OnZoomWindow(); break;
    case kCmdZoomOut: m_view->OnZoomOut(); break;
    case kCmdZoomIn: m_view->OnZoomIn(); break;
    case kCmdPan: m_view->OnPan(); break;
    case kCmdLayers: m_view->OnLayers(); break;
    default: break;
  }
}
