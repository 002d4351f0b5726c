// CDwgCtrl: the view in the middle of the viewer host. It shares the converted drawing's database,
// lets the kit's graphics device draw the active layout into the window, and keeps five red notice
// lines on top. It zooms to the drawing's extents, switches layouts, offers the right-click menu of
// the navigation commands, and writes the database as DWG for "Save as". Operations the program
// itself does not reach (opening a drawing file, printing, the background colour, lineweights by
// colour) live in view_options.cpp and print_view.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "kit/database.h"
#include "kit/gs/device.h"
#include "viewer/ge_point.h"
#include "viewer/navigation.h"

class wxDC;
class wxMenu;

// The navigation tool's state: which tool a left drag uses and where the drag started.
struct CQZOpenDwg {
  enum Mode { kNone = -1, kPan = 0, kZoomIn = 1, kZoomOut = 2, kZoomWindow = 3, kZoomAll = 4 };
  virtual ~CQZOpenDwg() = default;

  // One step of the rubber band from the press point (a, b) to the pointer (c, d): the figure
  // becomes the one to that pointer. Nothing shows unless a drag is under way with the pan tool (a
  // line) or the zoom-window tool (a rectangle).
  void DrawRubberBand(int a, int b, int c, int d);
  // The figure on screen as a polyline in client coordinates: two points for the pan tool's line,
  // five (closed) for the zoom window's rectangle; empty when none shows.
  std::vector<wxPoint> RubberBand() const;
  // The cursor the tool shows over the view: pan 136, zoom window 137, else the standard 135.
  int CursorId() const;

  int dragging = 0;
  int mode = kZoomWindow;
  int active = 0;
  int first = 0;
  wxPoint last{0, 0};
  // The press point of the figure shown, and whether one shows.
  wxPoint anchor{0, 0};
  bool band = false;
  // While not 0, ApplyLineweightsByColor leaves the drawing alone.
  int lineweight = 0;

  // The pen-width table: a width in millimetres for each colour index, shared by every view and
  // 0.05 for each at start. An index outside 0 to 255 reads entry 0; setting one is ignored.
  static double GetPenWidth(int index);
  static void SetPenWidth(int index, double width);
};

class CDwgCtrl : public wxWindow {
 public:
  // The right-click menu's commands.
  static constexpr int kCmdPan = 32771, kCmdZoomWindow = 32772, kCmdZoomIn = 32773, kCmdZoomOut = 32774,
                       kCmdZoomAll = 32775;
  // The toolkit takes menu item ids below 32767 only, so the menu's items carry ids of their own,
  // one for each command, in the commands' order.
  static constexpr int kFirstMenuItemId = kCmdPan - 0x4000;
  static constexpr int MenuItemFor(int command) { return command - kCmdPan + kFirstMenuItemId; }
  // The command of a menu item, or 0 for an id that is none of the menu's.
  static constexpr int CommandForMenuItem(int item) {
    return item >= kFirstMenuItemId && item <= MenuItemFor(kCmdZoomAll) ? item - kFirstMenuItemId + kCmdPan : 0;
  }
  // The right-click menu as it shows, in the user's language; its items' events reach this view.
  std::unique_ptr<wxMenu> MakeContextMenu() const;
  // Runs a menu command (kCmdPan to kCmdZoomAll); false for any other number.
  bool RunCommand(int command);

  CDwgCtrl(wxWindow* parent, int id);
  ~CDwgCtrl() override;

  // Shares the drawing; the device is made at the first view.
  void SetDatabase(std::shared_ptr<kit::Database> db);
  const std::shared_ptr<kit::Database>& Database() const { return m_pDb; }

  // (Re)makes the device for the database's active layout. False when there is no database.
  bool InitGsDevice();
  kit::gs::Device* Device() const { return m_pDevice.get(); }
  // The view the navigation tools work on; null without a device.
  kit::gs::View* GetActiveView() const;

  // First display: the device, its size, the drawing's extents.
  void ShowInitialView();
  // Makes the layout of that name the active one and shows it at its extents. Throws kit::Error
  // when the drawing has no such layout.
  void SetActiveLayout(const std::string& name);
  // Zooms the view to the drawing's extents (1.02 margin) and repaints.
  void ZoomExtents();
  // Writes the database in its own version at `path`, as DXF when the name ends in ".dxf" and as
  // DWG otherwise, through a temporary file renamed over the target, after an audit that repairs
  // what it finds. False with the reason in `error` on failure; an existing file is then left as
  // it was.
  bool SaveDwgFile(const std::string& path, std::string* error);

  // The navigation commands (toolbar and right-click menu). Zoom All zooms to the extents; the
  // other tools arm the view's tool state.
  void OnZoomAll();
  void OnZoomWindow();
  void OnZoomIn();
  void OnZoomOut();
  void OnPan();
  void OnLayers();
  // The wheel zoom about a client point; deltas add up, one step per 120.
  void ZoomAtPoint(int cx, int cy, int delta);
  // The drawing point shown at a client point; without a device the point stays as it was.
  void DeviceToWorld(int x, int y, CQZGePoint& out) const;
  // The client pixel of a drawing point; without a device the point stays as it was.
  void WorldToDevice(const CQZGePoint& p, wxPoint& out) const;
  const CQZOpenDwg& ToolState() const { return m_tool; }

  // Draws the drawing (or the placeholder) and the notice onto dc, as painting does.
  void Draw(wxDC& dc);
  void DrawNotice(wxDC& dc);
  // Says that what the drawing shows has changed other than through the view (layers, colours,
  // entities), so the next paint draws it again rather than showing the last picture.
  void InvalidateDrawing();
  // How long the last drawing of the view took, in seconds (after a pan by whole pixels, the
  // drawing of what came into view).
  double LastDrawSeconds() const { return m_lastDrawSeconds; }
  // A middle-button drag on a drawing that takes longer than this to draw moves the last picture
  // at the next move, and draws the drawing again once the pointer rests for kSettleMs or the
  // button comes up. The moves after it draw again, while that is quick enough: a pan by whole
  // pixels draws only what comes into view.
  static constexpr double kLiveDrawSeconds = 0.03;
  static constexpr int kSettleMs = 150;
  // The drawing time that makes a drag move the last picture, kLiveDrawSeconds unless set: tests
  // set it so that which way a drag takes does not follow the speed or the load of the machine.
  void SetLiveDrawSeconds(double seconds) { m_liveDrawSeconds = seconds; }

  // Reads the drawing file at `path` into the view in place of its drawing. 1 when the view holds
  // a database afterwards, else 0 (the view then has neither database nor device). When the file
  // holds entities of kinds the kit does not keep, a message says which and how many. The device
  // is not rebuilt: ShowInitialView shows the new drawing.
  int OpenDwgFile(const std::string& path);

  // Prints the active layout: the printer's dialog, then one page through PrintPage.
  void PrintDrawing();
  // The steps of a print job, on the printer's context (dc, its size in device pixels). Between
  // BeginPrinting and EndPrinting the drawing shows its lineweights (LWDISPLAY).
  void BeginPrinting(wxDC& dc);
  void PrintPage(wxDC& dc, const wxRect& drawing_rect);
  void EndPrinting();
  // Fits the drawing's extents (1.02 margin) into the print device's view.
  void ZoomPrintExtents();
  bool IsPrintDoubleBuffered() const { return m_printDoubleBuffer != 0; }
  kit::gs::Device* PrintDevice() const { return m_pPrintDevice.get(); }

  // Asks for a background colour (the colour dialog, full size, the current one selected) and
  // shows the drawing on it.
  void ChooseBackgroundColor();
  // Shows the drawing on that background, with the colour-index palette that suits it.
  void SetBackgroundColor(std::uint32_t rgb);
  // Gives every entity whose colour is an index the lineweight of that index's pen width.
  void ApplyLineweightsByColor();
  // The standard lineweight (hundredths of a millimetre) of exactly that width, else 0.
  static int LineweightFromMillimetres(double mm);
  // The device pixel of a drawing point, rounded; `out` is left alone without a device.
  void WorldPointToDevice(CQZGePoint point, wxPoint* out) const;

  std::uint32_t Background() const { return m_background; }
  int PaperFlag() const { return m_paper; }
  // The system profile's "Enable Double Buffer" (section "options"), read when the view opens; 1
  // when the profile holds none.
  int EnableDoubleBuffer() const { return m_enableDoubleBuffer; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnMenuCommand(wxCommandEvent& event);
  void ApplySize();
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMiddleDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnSetCursor(wxSetCursorEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void EndRubberBand();
  void ApplyTool();
  void ArmTool(int mode);
  void OnMiddleUp(wxMouseEvent& event);
  void OnSettle(wxTimerEvent& event);
  // Draws the drawing onto dc; with `reusing`, dc holds the device's last picture (the backdrop),
  // which the device may move rather than draw again.
  void DrawDrawing(wxDC& dc, bool reusing = false);
  // What a picture of the drawing was drawn for: the same key, the same picture.
  struct Drawn {
    const kit::gs::Device* device = nullptr;
    std::uint64_t generation = 0;
    kit::gs::View view;
    int width = 0, height = 0;
    std::uint32_t background = 0;
    // True when `now` shows this picture moved by whole pixels, (dx, dy) of them.
    bool MovedTo(const Drawn& now, long long& dx, long long& dy) const;
  };
  Drawn CurrentDrawn() const;

  CQZOpenDwg m_tool;
  navigation::WheelAccumulator m_wheel;
  wxPoint m_down, m_current;
  // The drawing as last drawn, for the view in m_drawn: a paint for the same view (the rubber band
  // moving, the window uncovered) copies it instead of drawing the whole drawing again. The frame
  // is the picture with the notice on top, as the window shows it.
  wxBitmap m_backdrop, m_frame;
  Drawn m_drawn;
  std::uint64_t m_generation = 0;
  double m_lastDrawSeconds = 0;
  double m_liveDrawSeconds = kLiveDrawSeconds;
  // A middle-button drag runs ahead of the drawing: the picture moves until the timer fires.
  bool m_dragPreview = false;
  // A drawing during this middle-button drag was slow: the moves run ahead until it rests.
  bool m_dragSlow = false;
  // The device's last picture is the backdrop (it drew nowhere else since).
  bool m_backdropIsDevices = false;
  wxTimer m_settle;

  std::shared_ptr<kit::Database> m_pDb;
  std::unique_ptr<kit::gs::Device> m_pDevice;
  std::unique_ptr<kit::gs::Device> m_pPrintDevice;
  int m_printDoubleBuffer = 0;
  std::uint32_t m_background = 0x000001;
  int m_paper = 0;
  int m_enableDoubleBuffer = 1;
};

// The view made last, or null once it is gone.
CDwgCtrl* GetCurrentView();
// Kept by the views themselves: each new one becomes current, and one that goes away while it is
// current leaves none.
void SetCurrentView(CDwgCtrl* view);
void ClearCurrentView(const CDwgCtrl* view);
