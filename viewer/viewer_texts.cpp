#include "viewer/viewer_texts.h"

#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"

namespace viewer_texts {

const char* const kNotice[5] = {
    "All entities will be vector after conversion for you to modify or remove.",
    "This program automatically traces all raster images, is not intelligent",
    "enough to identify relation of overpass line and mixed text. No searchable",
    "text created, certain lines might be broken. Please magnify and preview ",
    "the quality as much as you can.",
};

const char* const kNoticeFrench[5] = {
    "Toutes les entit\xC3\xA9s seront vectorielles apr\xC3\xA8s la conversion, \xC3\xA0 modifier ou supprimer.",
    "Ce programme vectorise automatiquement toutes les images matricielles ; il n'est pas assez",
    "intelligent pour reconna\xC3\xAEtre les lignes qui se croisent et le texte m\xC3\xAAl\xC3\xA9. Aucun texte",
    "interrogeable n'est cr\xC3\xA9\xC3\xA9, certaines lignes peuvent \xC3\xAAtre coup\u00E9es. Agrandissez et v\xC3\xA9rifiez ",
    "la qualit\xC3\xA9 autant que possible.",
};

wxString NoticeLine(int line) {
  if (line < 0 || line >= 5) return wxString();
  return Localised(kNotice[line], kNoticeFrench[line]);
}

const MenuItem kContextMenu[5] = {
    {32771, "Pan", "Panoramique"},
    {32772, "Zoom Window", "Zoom fen\xC3\xAAtre"},
    {32773, "Zoom In", "Zoom avant"},
    {32774, "Zoom Out", "Zoom arri\xC3\xA8re"},
    {32775, "Zoom All", "Zoom tout"},
};

const char* const kToolTips[6] = {"Zoom All", "Zoom Window", "Zoom Out", "Zoom In", "Pan", "Layers "};
const char* const kToolTipsFrench[6] = {"Zoom tout", "Zoom fen\xC3\xAAtre", "Zoom arri\xC3\xA8re", "Zoom avant",
                                        "Panoramique", "Calques "};

wxString ToolTip(int button) {
  if (button < 0 || button >= 6) return wxString();
  return Localised(kToolTips[button], kToolTipsFrench[button]);
}

wxString Localised(const char* english, const char* french) {
  return wxString::FromUTF8(platform::resource_language() == platform::Language::French ? french : english);
}

wxString LayoutError() { return Localised("Error Selecting Layout", "Erreur lors du choix de la pr\xC3\xA9sentation"); }

namespace {

// The kit's reasons for a failed save, with their French; longer phrases first.
struct Phrase {
  const char* english;
  const char* french;
};
constexpr Phrase kSavePhrases[] = {
    {"cannot create a file in the folder of", "impossible de cr\xC3\xA9" "er un fichier dans le dossier de"},
    {"cannot keep the permissions of", "impossible de conserver les droits de"},
    {"no file name to save the drawing to", "aucun nom de fichier pour enregistrer le dessin"},
    {"there is no drawing to save", "il n'y a pas de dessin \xC3\xA0 enregistrer"},
    {"cannot replace", "impossible de remplacer"},
    {"cannot write", "impossible d'\xC3\xA9" "crire"},
    {"not enough memory", "pas assez de m\xC3\xA9moire"},
};

}  // namespace

wxString SaveFailed(const wxString& path, const wxString& reason) {
  wxString detail = reason;
  // "cannot write <path>: why" says no more than "why" under a message that names the path.
  const wxString named = path + ": ";
  if (const int at = detail.Find(named); at != wxNOT_FOUND) detail = detail.Mid(static_cast<size_t>(at) + named.length());
  if (platform::resource_language() == platform::Language::French)
    for (const Phrase& p : kSavePhrases) detail.Replace(wxString::FromUTF8(p.english), wxString::FromUTF8(p.french));
  return Localised("The drawing could not be saved as ", "Le dessin n'a pas pu \xC3\xAAtre enregistr\xC3\xA9 sous ") + path +
         ":\n" + detail + "\n\n" +
         Localised("A file that was there already is left as it was.",
                   "Un fichier qui s'y trouvait d\xC3\xA9j\xC3\xA0 reste tel qu'il \xC3\xA9tait.");
}

wxString LeftOut(const std::map<std::string, int>& kinds) {
  const bool french = platform::resource_language() == platform::Language::French;
  // French sets a space before a colon.
  const wxString colon = french ? " : " : ": ";
  wxString text = Localised("The drawing holds entities that the viewer does not keep. They are not shown, and "
                            "saving the drawing writes it without them",
                            "Le dessin contient des entit\xC3\xA9s que la visionneuse ne conserve pas. Elles ne "
                            "sont pas affich\xC3\xA9" "es, et l'enregistrement \xC3\xA9" "crit le dessin sans elles") +
                  colon + "\n";
  std::size_t listed = 0;
  long rest_kinds = 0, rest_entities = 0;
  for (const auto& [kind, count] : kinds) {
    if (listed++ < kLeftOutLines) {
      text += "\n" + wxString::FromUTF8(kind) + colon + wxString::Format("%d", count);
    } else {
      ++rest_kinds;
      rest_entities += count;
    }
  }
  if (rest_kinds > 0)
    text += "\n" + wxString::Format(Localised("and %ld entities of %ld other kinds", "et %ld entit\xC3\xA9s de %ld autres types"),
                                     rest_entities, rest_kinds);
  return text;
}

wxString SaveFilter() {
  return Localised("AutoCAD Files (*.dwg)|*.dwg|(*.*)|*", "Fichiers AutoCAD (*.dwg)|*.dwg|(*.*)|*");
}

wxString SaveTitle() { return wxString::FromUTF8(res::load_string(res::kIdsOutputChooserTitle)); }

}  // namespace viewer_texts
