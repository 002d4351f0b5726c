// The string table. A new string is one more line here.
#include "res/strings.h"

#include "res/ids.h"

namespace res {
namespace {

const StringResource kStrings[] = {
    {kIdsAboutMenu, "&About Quillon...", "\xC3\x80 &propos de Quillon..."},
    {kIdsViewDrawing, "View The DWG?", "Afficher le DWG ?"},
    {kIdsHelpFile, "Quillon.chm", "Quillon_FR.chm"},
    {kIdsAbout, "&About", "\xC3\x80 &propos"},
    {kIdsHelp, "&Help", "&Aide"},
};

}  // namespace

std::span<const StringResource> string_resources() { return kStrings; }

const char* load_string(int id, platform::Language language) {
  for (const StringResource& s : kStrings) {
    if (s.id != id) continue;
    if (language == platform::Language::French && s.french) return s.french;
    return s.english ? s.english : "";
  }
  return "";
}

}  // namespace res
