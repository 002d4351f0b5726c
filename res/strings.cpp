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
    {kIdsQuestionCaption, "Brenmark Raster to Vector", "Brenmark Raster vers Vecteur"},
    {kIdsInputMissing, "The input picture does not exist:", "L'image source n'existe pas :"},
    {kIdsNoOutput, "Choose the output file first.", "Choisissez d'abord le fichier cible."},
    {kIdsOutputIsInput,
     "The output file is the input picture itself: the drawing would replace the picture. Choose "
     "another output file.",
     "Le fichier cible est l'image source elle-m\xC3\xAAme : le dessin remplacerait l'image. Choisissez "
     "un autre fichier cible."},
    {kIdsOutputIsFolder, "The output file is a folder:", "Le fichier cible est un dossier :"},
    {kIdsNoOutputFolder, "The folder of the output file does not exist:",
     "Le dossier du fichier cible n'existe pas :"},
    {kIdsOutputFolderLocked, "No file can be written in the folder of the output file:",
     "Aucun fichier ne peut \xC3\xAAtre \xC3\xA9" "crit dans le dossier du fichier cible :"},
    {kIdsVersionNotWritable,
     "Drawings of this type cannot be written in the chosen version yet. Choose another version, or "
     "the DXF type.",
     "Ce type de dessin ne peut pas encore \xC3\xAAtre \xC3\xA9" "crit dans la version choisie. Choisissez "
     "une autre version, ou le format DXF."},
    {kIdsConversionFailed, "The conversion failed.", "La conversion a \xC3\xA9" "chou\xC3\xA9."},
    {kIdsConversionStopped,
     "The conversion was stopped before any path was traced. Nothing was written: an existing output "
     "file is kept as it was.",
     "La conversion a \xC3\xA9t\xC3\xA9 interrompue avant qu'aucun trac\xC3\xA9 ne soit fait. Rien n'a "
     "\xC3\xA9t\xC3\xA9 \xC3\xA9" "crit : un fichier cible existant est conserv\xC3\xA9 tel quel."},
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
