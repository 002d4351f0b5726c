// The desktop's own file choosers, opened for real from the two "..." buttons: their titles, the
// folder they open in, the names their filters show, the name filled in, a name typed without extension that gets the output
// type's, and their buttons in the user's language. Each chooser is closed by keys as a person
// would; one that stays open past a time limit is closed by the test, which then fails.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/uiaction.h>

#include "app/main_dialog.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/translations.h"
#include "res/ids.h"
#include "res/strings.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using platform::Language;

namespace {

// GTK's C interface, looked up in the toolkit the program runs on (its headers are not needed to
// build the program).
struct Gtk {
  using Widget = void*;
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  Widget (*widget_for_response)(Widget dialog, int response) = nullptr;
  const char* (*window_title)(Widget window) = nullptr;
  void (*window_position)(Widget window, int* x, int* y) = nullptr;
  void (*window_size)(Widget window, int* width, int* height) = nullptr;
  void (*window_move)(Widget window, int x, int y) = nullptr;
  void (*window_resize)(Widget window, int width, int height) = nullptr;
  const char* (*widget_name)(Widget widget) = nullptr;
  const char* (*label_text)(Widget label) = nullptr;
  List* (*children)(Widget container) = nullptr;
  void (*free_list)(List* list) = nullptr;
  size_t (*container_type)() = nullptr;
  struct FilterInfo {  // GtkFileFilterInfo
    int contains;
    const char* filename;
    const char* uri;
    const char* display_name;
    const char* mime_type;
  };
  static constexpr int kFilterDisplayName = 4;  // GTK_FILE_FILTER_DISPLAY_NAME
  Widget (*chooser_filter)(Widget chooser) = nullptr;
  int (*filter_passes)(Widget filter, const FilterInfo* info) = nullptr;
  int (*is_a)(Widget instance, size_t type) = nullptr;
  char* (*current_folder)(Widget chooser) = nullptr;
  char* (*current_name)(Widget chooser) = nullptr;
  void (*free)(void* p) = nullptr;
  Gtk() {
    widget_for_response = reinterpret_cast<decltype(widget_for_response)>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_widget_for_response"));
    window_title = reinterpret_cast<decltype(window_title)>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
    window_position = reinterpret_cast<decltype(window_position)>(dlsym(RTLD_DEFAULT, "gtk_window_get_position"));
    window_size = reinterpret_cast<decltype(window_size)>(dlsym(RTLD_DEFAULT, "gtk_window_get_size"));
    window_move = reinterpret_cast<decltype(window_move)>(dlsym(RTLD_DEFAULT, "gtk_window_move"));
    window_resize = reinterpret_cast<decltype(window_resize)>(dlsym(RTLD_DEFAULT, "gtk_window_resize"));
    chooser_filter = reinterpret_cast<decltype(chooser_filter)>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filter"));
    filter_passes = reinterpret_cast<decltype(filter_passes)>(dlsym(RTLD_DEFAULT, "gtk_file_filter_filter"));
    widget_name = reinterpret_cast<decltype(widget_name)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_name"));
    label_text = reinterpret_cast<decltype(label_text)>(dlsym(RTLD_DEFAULT, "gtk_label_get_text"));
    children = reinterpret_cast<decltype(children)>(dlsym(RTLD_DEFAULT, "gtk_container_get_children"));
    free_list = reinterpret_cast<decltype(free_list)>(dlsym(RTLD_DEFAULT, "g_list_free"));
    container_type = reinterpret_cast<decltype(container_type)>(dlsym(RTLD_DEFAULT, "gtk_container_get_type"));
    is_a = reinterpret_cast<decltype(is_a)>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    current_folder = reinterpret_cast<decltype(current_folder)>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    current_name = reinterpret_cast<decltype(current_name)>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_name"));
    free = reinterpret_cast<decltype(free)>(dlsym(RTLD_DEFAULT, "g_free"));
  }
  bool ok() const {
    return widget_for_response && window_title && window_position && window_size && window_move && window_resize && chooser_filter && filter_passes && widget_name && label_text && children && free_list &&
           container_type && is_a && current_folder && current_name && free;
  }
  // The text a widget shows: the texts of the labels inside it, as GTK draws them.
  std::string shown_text(Widget widget) const {
    if (!widget) return {};
    if (std::string(widget_name(widget)) == "GtkLabel") return label_text(widget);
    if (!is_a(widget, container_type())) return {};
    std::string text;
    List* list = children(widget);
    for (List* l = list; l; l = l->next) text += shown_text(l->data);
    free_list(list);
    return text;
  }
  std::string take(char* text) const {
    std::string s = text ? text : "";
    if (text) free(text);
    return s;
  }
};
constexpr int kResponseAccept = -3;  // GTK_RESPONSE_ACCEPT
constexpr int kResponseCancel = -6;  // GTK_RESPONSE_CANCEL

// A button's label without its mnemonic mark.
std::string Plain(const std::string& label) {
  std::string out;
  for (char c : label)
    if (c != '_') out += c;
  return out;
}

// Notes the modal dialog being shown (the desktop's file chooser is no top-level window of the
// toolkit's list) and lets it show.
class ModalHook : public wxModalDialogHook {
 public:
  ModalHook() { Register(); }
  ~ModalHook() override { Unregister(); }
  wxDialog* shown = nullptr;

 protected:
  int Enter(wxDialog* dialog) override {
    shown = dialog;
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (shown == dialog) shown = nullptr;
  }
};

// Names the filter of the chooser is tried on.
const char* const kNames[] = {"plan.bmp", "PLAN.BMP", "x.jpg",    "X.JPG",     "x.jpeg",   "X.Jpeg", "scan.tif",
                              "SCAN.TIFF", "a.png",   "a.PnG",    "a.gif",     "A.GIF",    "plan.dwg", "PLAN.DWG",
                              "plan.dxf",  "notes.txt", "a.bmp.txt"};

// What a chooser showed.
struct Seen {
  bool opened = false;
  bool closed_by_test = false;
  std::string title, folder, name, cancel, accept;
  std::set<std::string> passed;  // the names of kNames that the chosen filter shows
};

// Clicks the button `id` of the dialog, and, while the chooser it opens is up: notes what it
// shows, grabs it when `shot` is given, then hands it to `act` (keys typed into it) once it is
// drawn. A chooser still open 15 s later is cancelled.
Seen RunChooser(CLinnetDlg& dlg, int id, const std::function<void()>& act, const char* shot) {
  const Gtk gtk;
  EXPECT_TRUE(gtk.ok()) << "GTK's functions were not found";
  Seen seen;
  int ticks = 0;
  ModalHook hook;
  platform::gui_test::Ticker script(100, [&] {
    {
      auto* chooser = dynamic_cast<wxFileDialog*>(hook.shown);
      if (!chooser) return;
      ++ticks;
      if (ticks == 1 && shot && gtk.ok()) {
        // Without a window manager the chooser opens larger than this display: fit it for the
        // picture.
        gtk.window_move(chooser->GetHandle(), 60, 40);
        gtk.window_resize(chooser->GetHandle(), 900, 640);
      } else if (ticks == 8 && gtk.ok()) {
        seen.opened = true;
        void* widget = chooser->GetHandle();
        const char* title = gtk.window_title(widget);
        seen.title = title ? title : "";
        seen.folder = gtk.take(gtk.current_folder(widget));
        if (void* filter = gtk.chooser_filter(widget)) {
          for (const char* name : kNames) {
            const Gtk::FilterInfo info{Gtk::kFilterDisplayName, nullptr, nullptr, name, nullptr};
            if (gtk.filter_passes(filter, &info)) seen.passed.insert(name);
          }
        }
        if (chooser->HasFlag(wxFD_SAVE)) seen.name = gtk.take(gtk.current_name(widget));
        seen.cancel = Plain(gtk.shown_text(gtk.widget_for_response(widget, kResponseCancel)));
        seen.accept = Plain(gtk.shown_text(gtk.widget_for_response(widget, kResponseAccept)));
        if (shot) {
          const char* dir = std::getenv("LINNET_SCREENSHOT_DIR");
          const fs::path out = dir && *dir ? fs::path(dir) : fs::path(LINNET_BINARY_DIR) / "screenshots";
          fs::create_directories(out);
          // The toolkit does not track the native window's place: GTK knows it.
          wxRect where;
          gtk.window_position(widget, &where.x, &where.y);
          gtk.window_size(widget, &where.width, &where.height);
          const wxImage image = platform::gui_test::grab_screen(where.Intersect(wxRect(wxGetDisplaySize())));
          ASSERT_TRUE(image.IsOk()) << shot;
          // A grab of one colour shows a window that was not drawn.
          const unsigned char* rgb = image.GetData();
          const size_t bytes = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight()) * 3;
          bool varied = false;
          for (size_t i = 3; i < bytes && !varied; ++i) varied = rgb[i] != rgb[i % 3];
          EXPECT_TRUE(varied) << shot << " is one colour";
          EXPECT_TRUE(image.SaveFile((out / shot).string(), wxBITMAP_TYPE_PNG)) << shot;
        }
        act();
      } else if (ticks > 150) {
        seen.closed_by_test = true;
        chooser->EndModal(wxID_CANCEL);
      }
    }
  });
  wxWindow* button = dlg.FindWindow(id);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
  return seen;
}

using test_support::TempFolder;

struct LanguageCase {
  Language language;
  const char* name;
  std::set<std::string> open_buttons, save_buttons;
  const char* shot;  // the documentation's picture of the save chooser
};

class FileChooser : public testing::TestWithParam<LanguageCase> {
 protected:
  void TearDown() override {
    platform::use_language(Language::English);
    platform::clear_resource_language();
    platform::clear_message_box_hook();
  }
};

TEST_P(FileChooser, OpensWhereTheFileIsAndAddsTheExtension) {
  const LanguageCase& c = GetParam();
  ASSERT_TRUE(platform::use_language(c.language)) << "no locale of that language here: run scripts/setup";
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path picture = folder.path / "plan.png";
  {
    wxImage image(40, 30);
    image.SetRGB(wxRect(0, 0, 40, 30), 255, 255, 255);
    image.SetRGB(wxRect(5, 5, 30, 4), 0, 0, 0);
    ASSERT_TRUE(image.SaveFile(picture.string(), wxBITMAP_TYPE_PNG));
  }
  std::vector<wxString> said;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    said.push_back(text);
    return wxOK;
  });
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
  platform::gui_test::pump_for(200);
  // The choosers open from the dialog's buttons, over it; the French chooser is grabbed for the
  // documentation.
  const std::string folder_name = fs::canonical(folder.path).string();

  // The input chooser, left with Esc.
  const Seen in = RunChooser(dlg, res::kIdcBrowseInput, [] { wxUIActionSimulator().Char(WXK_ESCAPE); }, nullptr);
  EXPECT_TRUE(in.opened);
  EXPECT_FALSE(in.closed_by_test) << "Esc did not close the input chooser";
  EXPECT_EQ(in.title, res::load_string(res::kIdsInputChooserTitle, c.language));
  EXPECT_EQ(fs::weakly_canonical(in.folder).string(), folder_name);
  EXPECT_EQ((std::set<std::string>{in.cancel, in.accept}), c.open_buttons);
  EXPECT_EQ(dlg.m_strInputPath.utf8_string(), picture.string()) << "a cancelled chooser changed the input";
  EXPECT_EQ(in.passed, (std::set<std::string>{"plan.bmp", "PLAN.BMP", "x.jpg", "X.JPG", "x.jpeg", "X.Jpeg", "scan.tif",
                                              "SCAN.TIFF", "a.png", "a.PnG", "a.gif", "A.GIF"}));

  // The save chooser: its name is filled in; a new name typed without extension, then Enter.
  const Seen out = RunChooser(
      dlg, res::kIdcBrowseOutput,
      [] {
        wxUIActionSimulator keys;
        keys.Char('a', wxMOD_CONTROL);
        keys.Text("renamed");
        keys.Char(WXK_RETURN);
      },
      c.shot);
  EXPECT_TRUE(out.opened);
  EXPECT_FALSE(out.closed_by_test) << "Enter did not accept the typed name";
  EXPECT_EQ(out.title, res::load_string(res::kIdsOutputChooserTitle, c.language));
  EXPECT_EQ(fs::weakly_canonical(out.folder).string(), folder_name);
  EXPECT_EQ(out.name, "plan.dwg");
  EXPECT_EQ(out.passed, (std::set<std::string>{"plan.dwg", "PLAN.DWG"}));
  EXPECT_EQ((std::set<std::string>{out.cancel, out.accept}), c.save_buttons);
  EXPECT_EQ(fs::path(dlg.m_strOutputPath.utf8_string()).filename(), "renamed.dwg");
  EXPECT_EQ(fs::weakly_canonical(fs::path(dlg.m_strOutputPath.utf8_string()).parent_path()).string(), folder_name);
  EXPECT_TRUE(said.empty()) << said.front();
}

INSTANTIATE_TEST_SUITE_P(Languages, FileChooser,
                         testing::Values(LanguageCase{Language::English, "English", {"Cancel", "Open"}, {"Cancel", "Save"}, nullptr},
                                         LanguageCase{Language::French, "French", {"Annuler", "Ouvrir"},
                                                      {"Annuler", "Enregistrer"}, "file-chooser-fr.png"}),
                         [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

}  // namespace
