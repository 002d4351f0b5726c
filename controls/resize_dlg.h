// CResizeDlg: a dialog whose frame can be dragged to any size not smaller than the one it opened
// with. Each control registered with AnchorControl follows the frame as its anchor says (see
// controls/resize_layout.h); a size grip sits in the bottom-right corner.
//
// The window system here does not say which edge of the frame is being dragged, and a maximise or a
// programmatic resize brings no sizing edge at all: every size change is laid out as a drag of the
// right and bottom edges, from the client size of the last layout, so that controls never drift.
#pragma once

#include <vector>
#include <wx/dialog.h>

#include "controls/resize_layout.h"

class CResizeDlg : public wxDialog {
 public:
  static constexpr int kIdSizeGrip = 50;

  // The dialog of template `template_id` (see platform/dialog_template.h), resizable.
  CResizeDlg(int template_id, wxWindow* parent);
  ~CResizeDlg() override;

  // The initialisation: records the initial client size, makes the size grip and takes the opening
  // size as the minimum. A derived dialog calls it first from its own OnInitDialog, then anchors its
  // controls. Runs once, on the dialog's init event.
  virtual bool OnInitDialog();

  // Registers (or, for an id already anchored, replaces in place) the anchor of control `id`, which
  // must exist. Pass -1 for proportions that are not set.
  void AnchorControl(int id, unsigned left_mode, unsigned right_mode, unsigned top_mode, unsigned bottom_mode,
                     unsigned flags, double x_proportion = -1, double x_second_proportion = -1,
                     double y_proportion = -1, double y_second_proportion = -1);
  void SetResizable(bool width, bool height);
  void HideSizeGrip();
  // Sets the anchor's rectangle to `rect` (client coordinates), or to the control's current one
  // when none is given. 0, or -1 when no anchor has that id.
  int UpdateAnchorRect(int id, const wxRect* rect = nullptr);

  // Lays the anchored controls out for the current client size, as a size change does.
  void LayoutAnchors(unsigned edge_flags);

  const std::vector<controls::ResizeAnchor>& Anchors() const { return m_anchors; }
  wxSize InitialClientSize() const { return m_initialClient; }
  wxWindow* SizeGrip() const { return m_sizeGrip; }

 protected:
  int m_minWidth = 32, m_minHeight = 32;
  bool m_widthResizable = true, m_heightResizable = true;

 private:
  void HandleInitDialog(wxInitDialogEvent& event);
  void OnSize(wxSizeEvent& event);
  void ApplyLimits();

  std::vector<controls::ResizeAnchor> m_anchors;
  wxSize m_previousClient;
  wxSize m_initialClient;
  wxWindow* m_sizeGrip = nullptr;
  bool m_initialised = false;
};
