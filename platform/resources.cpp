#include "platform/resources.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/settings.h>

namespace platform {
namespace {

// -1: follow the system locale; otherwise the Language chosen by set_resource_language.
std::atomic<int> g_forced_language{-1};

const char* const* find_xpm(std::span<const ImageResource> table, int id) {
  for (const ImageResource& r : table)
    if (r.id == id) return r.xpm;
  return nullptr;
}

// The language the environment names for messages (LC_ALL, else LC_MESSAGES, else LANG, the first
// that is set and not empty), read without allocating: French for "fr" and "fr_..." names.
Language language_of_environment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::strncmp(value, "fr", 2) == 0 && (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@')
               ? Language::French
               : Language::English;
  }
  return Language::English;
}

// The system's language through the toolkit, looked up once.
Language system_language() {
  static const Language system = language_for(wxLocale::GetSystemLanguage());
  return system;
}

}  // namespace

Language language_for(int wx_language) {
  const wxLanguageInfo* info = wxLocale::GetLanguageInfo(wx_language);
  if (info && info->CanonicalName.StartsWith("fr")) return Language::French;
  return Language::English;
}

Language resource_language() {
  const int forced = g_forced_language.load();
  if (forced >= 0) return static_cast<Language>(forced);
  // Looked up once, at the program's start (settle_resource_language). The toolkit builds its
  // language table on the first look-up; when memory runs out while it does, the environment's
  // names answer instead, and the toolkit is asked again the next time.
  try {
    return system_language();
  } catch (const std::bad_alloc&) {
    return language_of_environment();
  }
}

void settle_resource_language() { (void)resource_language(); }

void set_resource_language(Language language) { g_forced_language.store(static_cast<int>(language)); }

void clear_resource_language() { g_forced_language.store(-1); }

const DialogTemplate* find_dialog(int id, Language language) {
  const DialogTemplate* english = nullptr;
  for (const DialogResource& r : dialog_resources()) {
    if (r.id != id) continue;
    if (r.language == language) return r.dialog;
    if (r.language == Language::English) english = r.dialog;
  }
  return english;
}

wxBitmap load_bitmap(int id) {
  const char* const* xpm = find_xpm(bitmap_resources(), id);
  if (!xpm) return wxBitmap();
  return wxBitmap(xpm);
}

wxBitmap load_icon(int id, const wxSize& size) {
  const char* const* xpm = find_xpm(icon_resources(), id);
  if (!xpm) return wxBitmap();
  wxImage image(xpm);
  if (!image.IsOk()) return wxBitmap();
  if (size.x > 0 && size.y > 0 && image.GetSize() != size) {
    // Transparency becomes an alpha channel first, so that the scaled edges stay smooth.
    if (image.HasMask() && !image.HasAlpha()) image.InitAlpha();
    image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
  }
  return wxBitmap(image);
}

wxSize standard_icon_size() {
  int w = wxSystemSettings::GetMetric(wxSYS_ICON_X);
  int h = wxSystemSettings::GetMetric(wxSYS_ICON_Y);
  if (w <= 0 || h <= 0) return wxSize(32, 32);
  return wxSize(w, h);
}

}  // namespace platform
