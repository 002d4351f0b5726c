// The program's resources: dialog templates in English and French, bitmaps and icons, all compiled
// into the binary (res/ holds them). The language follows the system locale: French when the
// user's language is French, English otherwise.
#pragma once

#include <span>
#include <wx/bitmap.h>
#include <wx/language.h>

#include "platform/dialog_template.h"

namespace platform {

enum class Language { English, French };

// A resource as res/ lists it.
struct DialogResource {
  int id;
  Language language;
  const DialogTemplate* dialog;
};
struct ImageResource {
  int id;
  const char* const* xpm;  // XPM data; icons mark their transparent pixels as None
};

// The tables of res/ (defined there).
std::span<const DialogResource> dialog_resources();
std::span<const ImageResource> bitmap_resources();
std::span<const ImageResource> icon_resources();

// French for every French variant of a wx language code, English for all others.
Language language_for(int wx_language);

// The language of the resources: set_resource_language's choice when one was made, else the system
// locale's through language_for. It never throws: when memory runs out before the system's
// language was looked up, the environment's LC_ALL, LC_MESSAGES or LANG tells.
Language resource_language();
// Looks the system's language up now, at the program's start, so that no later message needs
// memory for it.
void settle_resource_language();
void set_resource_language(Language language);
void clear_resource_language();

// The template of a dialog in a language; the English one when there is none in that language;
// nullptr when the dialog does not exist.
const DialogTemplate* find_dialog(int id, Language language);
inline const DialogTemplate* find_dialog(int id) { return find_dialog(id, resource_language()); }

// A bitmap resource; an invalid bitmap when there is none.
wxBitmap load_bitmap(int id);

// An icon resource scaled to size (its own size when size is wxDefaultSize), with its transparent
// pixels kept; an invalid bitmap when there is none.
wxBitmap load_icon(int id, const wxSize& size = wxDefaultSize);

// The system's standard icon size (32 x 32 when the system gives none).
wxSize standard_icon_size();

}  // namespace platform
