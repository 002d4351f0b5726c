#include "viewer/viewer_texts.h"

#include "platform/resources.h"

namespace viewer_texts {

const char* const kNotice[5] = {
    "All entities will be vector after conversion for you to modify or remove.",
    "This program automatically traces all raster images, is not intelligent",
    "enough to identify relation of overpass line and mixed text. No searchable",
    "text created, certain lines might be broken. Please magnify and preview ",
    "the quality as much as you can.",
};

const MenuItem kContextMenu[5] = {
    {32771, "Pan", "Panoramique"},
    {32772, "Zoom Window", "Zoom fen\xC3\xAAtre"},
    {32773, "Zoom In", "Zoom avant"},
    {32774, "Zoom Out", "Zoom arri\xC3\xA8re"},
    {32775, "Zoom All", "Zoom tout"},
};

const char* const kToolTips[6] = {"Zoom All", "Zoom Window", "Zoom Out", "Zoom In", "Pan", "Layers "};

wxString Localised(const char* english, const char* french) {
  return wxString::FromUTF8(platform::resource_language() == platform::Language::French ? french : english);
}

wxString LayoutError() { return Localised("Error Selecting Layout", "Erreur lors du choix de la pr\xC3\xA9sentation"); }

wxString SaveFailed(const wxString& path, const wxString& reason) {
  return Localised("The drawing could not be saved as ", "Le dessin n'a pas pu \xC3\xAAtre enregistr\xC3\xA9 sous ") + path +
         ":\n" + reason + "\n\n" +
         Localised("A file that was there already is left as it was.",
                   "Un fichier qui s'y trouvait d\xC3\xA9j\xC3\xA0 reste tel qu'il \xC3\xA9tait.");
}

wxString SaveFilter() { return "AutoCAD Files (*.dwg)|*.dwg|(*.*)|*"; }

}  // namespace viewer_texts
