#include "platform/translations.h"

#include <clocale>
#include <span>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

namespace platform {
namespace {

// wxWidgets' catalogue for a language, replacing the one loaded before.
void load_wx_catalogue(wxLanguage language) {
  auto* translations = new wxTranslations;
  translations->SetLanguage(language);
  translations->AddStdCatalog();
  wxTranslations::Set(translations);  // takes ownership, frees the previous one
}

}  // namespace

void use_system_language() {
  wxUILocale::UseDefault();
  std::setlocale(LC_NUMERIC, "C");
  load_wx_catalogue(wxLANGUAGE_DEFAULT);
}

bool use_language(Language language) {
  set_resource_language(language);
  const char* const french[] = {"fr_FR.UTF-8", "fr_FR.utf8", "fr_CA.UTF-8", "fr_BE.UTF-8", "fr_CH.UTF-8", "fr_FR"};
  const char* const english[] = {"C.UTF-8", "C"};
  bool found = false;
  for (const char* name : language == Language::French ? std::span<const char* const>(french)
                                                       : std::span<const char* const>(english)) {
    if (std::setlocale(LC_ALL, name)) {
      found = true;
      break;
    }
  }
  std::setlocale(LC_NUMERIC, "C");
  load_wx_catalogue(language == Language::French ? wxLANGUAGE_FRENCH : wxLANGUAGE_ENGLISH_US);
  return found;
}

}  // namespace platform
