// The string table. A new string is one more line here.
#include "res/strings.h"

#include "res/ids.h"

namespace res {
namespace {

const StringResource kStrings[] = {
    {kIdsAboutMenu, "&About Quillon...", "\xC3\x80 &propos de Quillon..."},
    {kIdsViewDrawing, "View The DWG?", "Afficher le DWG ?"},
    {kIdsHelpFile, "Quillon.html", "Quillon_FR.html"},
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
     "The conversion was stopped. Nothing was written: an existing output file is kept as it was.",
     "La conversion a \xC3\xA9t\xC3\xA9 interrompue. Rien n'a \xC3\xA9t\xC3\xA9 \xC3\xA9" "crit : un "
     "fichier cible existant est conserv\xC3\xA9 tel quel."},
    {kIdsInputChooserTitle, "Choose the input picture", "Choisir l'image source"},
    {kIdsOutputChooserTitle, "Save the drawing as", "Enregistrer le dessin sous"},
    {kIdsImageFiles, "Image Files (*.bmp; *.jpg; *.tif; *.png; *.gif)",
     "Fichiers image (*.bmp; *.jpg; *.tif; *.png; *.gif)"},
    {kIdsAllFiles, "All Files (*.*)", "Tous les fichiers (*.*)"},
    {kIdsDrawingFiles, "AutoCAD Files", "Fichiers AutoCAD"},
    {kIdsHelpUnopened, "The user guide cannot be opened:", "Le guide de l'utilisateur ne peut pas \xC3\xAAtre ouvert :"},
    {kIdsLinkUnopened, "No web browser or mail program is set up to open this address:",
     "Aucun navigateur ni logiciel de messagerie n'est configur\xC3\xA9 pour ouvrir cette adresse :"},
    {kIdsReplaceFile, "This file exists already. Replace it?", "Ce fichier existe d\xC3\xA9j\xC3\xA0. Le remplacer ?"},
    {kIdsPictureUnreadable, "The picture cannot be read:", "L'image ne peut pas \xC3\xAAtre lue :"},
    {kIdsNoTemporaryFile, "No temporary file can be made beside the picture:",
     "Aucun fichier temporaire ne peut \xC3\xAAtre cr\xC3\xA9\xC3\xA9 \xC3\xA0 c\xC3\xB4t\xC3\xA9 de l'image :"},
    {kIdsPictureUnprepared, "The picture could not be prepared for tracing:",
     "L'image n'a pas pu \xC3\xAAtre pr\xC3\xA9par\xC3\xA9" "e pour la vectorisation :"},
    {kIdsTracingFailed, "The picture could not be traced:", "L'image n'a pas pu \xC3\xAAtre vectoris\xC3\xA9" "e :"},
    {kIdsPathsUnwritten, "The paths could not be written into the drawing.",
     "Les trac\xC3\xA9s n'ont pas pu \xC3\xAAtre \xC3\xA9" "crits dans le dessin."},
    {kIdsDrawingUncreated, "The drawing could not be created.", "Le dessin n'a pas pu \xC3\xAAtre cr\xC3\xA9\xC3\xA9."},
    {kIdsDrawingUnsaved, "The drawing could not be saved:", "Le dessin n'a pas pu \xC3\xAAtre enregistr\xC3\xA9 :"},
    {kIdsNoMemory, "There is not enough memory to convert the picture.",
     "Il n'y a pas assez de m\xC3\xA9moire pour convertir l'image."},
    {kIdsPictureTooLarge, "The picture is too large to be traced: at most 65535 pixels in each direction can be traced.",
     "L'image est trop grande pour \xC3\xAAtre vectoris\xC3\xA9" "e : 65535 pixels au plus dans chaque direction."},
    {kIdsOutputRefused, "The drawing cannot be saved under this name:",
     "Le dessin ne peut pas \xC3\xAAtre enregistr\xC3\xA9 sous ce nom :"},
    {kIdsStripOf, "Strip %1 of %2", "Bande %1 sur %2"},
    {kIdsPieceOf, "Piece %1 of %2", "Morceau %1 sur %2"},
    {kIdsPartialDrawing,
     "The conversion was stopped while the paths were written: the drawing holds only what was traced "
     "before \"Stop\".",
     "La conversion a \xC3\xA9t\xC3\xA9 interrompue pendant l'\xC3\xA9" "criture des trac\xC3\xA9s : le dessin "
     "ne contient que ce qui a \xC3\xA9t\xC3\xA9 trac\xC3\xA9 avant \xC2\xAB Interrompre \xC2\xBB."},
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
