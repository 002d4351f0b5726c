// Numbers of the resources and controls that code refers to.
#pragma once

namespace res {

// The progress dialog and its controls.
inline constexpr int kIddProgress = 106;
inline constexpr int kIdcProgressBar = 2006;   // static taken over by the icon bar
inline constexpr int kIdcStop = 1039;          // "Stop"
inline constexpr int kIdcStatusLine = 1009;    // status line

// Artwork.
inline constexpr int kIdbRasterPicture = 140;  // left of the bar
inline constexpr int kIdbVectorPicture = 141;  // right of the bar
inline constexpr int kIdbBanner = 142;         // across the top of the progress dialog
inline constexpr int kIdiProgressIcon = 143;   // the bar's icon
inline constexpr int kIdiAppIcon = 128;        // the application's icon, on the main dialog
inline constexpr int kIdcHandCursor = 129;     // the hand over link labels

// The main dialog and its controls. 1 and 2 are the numbers of the dialogs' OK and Cancel buttons.
inline constexpr int kIddMain = 102;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdcInputPath = 1000;     // edit: the input image file
inline constexpr int kIdcBrowseInput = 1001;   // "..." beside it
inline constexpr int kIdcOutputPath = 1002;    // edit: the output drawing file
inline constexpr int kIdcBrowseOutput = 1003;  // "..." beside it
inline constexpr int kIdcCenterline = 1004;    // radio "Centerline"
inline constexpr int kIdcOutline = 1005;       // radio "Outline"
inline constexpr int kIdcWhite = 1006;         // radio "White" background
inline constexpr int kIdcBlack = 1007;         // radio "Black" background
inline constexpr int kIdcConvert = 1008;       // "Convert"
inline constexpr int kIdcIgnoreColor = 1013;   // check box "Ignore differences in color"
inline constexpr int kIdcVersion = 1014;       // drop-down list of drawing versions
inline constexpr int kIdcFileType = 1015;      // drop-down list: DWG or DXF
inline constexpr int kIdcPreview = 1016;       // static taken over by the image preview
inline constexpr int kIdcHelp = 1017;          // "Help", taken over by the split button
inline constexpr int kIdbMainBanner = 148;     // across the top of the main dialog

// The About box and its two link labels.
inline constexpr int kIddAbout = 100;
inline constexpr int kIdcMailLink = 1024;
inline constexpr int kIdcWebLink = 1032;

// Strings.
inline constexpr int kIdsAboutMenu = 101;     // the system menu's About item
inline constexpr int kIdsViewDrawing = 102;   // question after a conversion
inline constexpr int kIdsHelpFile = 103;      // name of the user guide beside the program
inline constexpr int kIdsAbout = 105;         // the Help button's About item
inline constexpr int kIdsHelp = 106;          // the Help button's Help item

// The program's own messages. A message about a file is this text, then the path on a line of
// its own.
inline constexpr int kIdsQuestionCaption = 200;    // caption of the "View The DWG?" question
inline constexpr int kIdsInputMissing = 202;       // the input picture does not exist
inline constexpr int kIdsNoOutput = 203;           // the output field is empty
inline constexpr int kIdsOutputIsInput = 204;      // the output names the input picture
inline constexpr int kIdsOutputIsFolder = 205;     // the output names a folder
inline constexpr int kIdsNoOutputFolder = 206;     // the output's folder does not exist
inline constexpr int kIdsOutputFolderLocked = 207; // no file can be made in the output's folder
inline constexpr int kIdsVersionNotWritable = 208; // the chosen type and version cannot be written
inline constexpr int kIdsConversionFailed = 209;   // a failure without a reason of its own
inline constexpr int kIdsConversionStopped = 210;  // "Stop" with nothing saved
inline constexpr int kIdsInputChooserTitle = 211;  // title of the input's file chooser
inline constexpr int kIdsOutputChooserTitle = 212; // title of the output's file chooser
inline constexpr int kIdsImageFiles = 213;         // the input chooser's picture filter
inline constexpr int kIdsAllFiles = 214;           // the input chooser's filter of every file
inline constexpr int kIdsDrawingFiles = 215;       // the output chooser's filter, before "(*.dwg)"
inline constexpr int kIdsHelpUnopened = 217;      // the user guide could not be opened
inline constexpr int kIdsLinkUnopened = 218;      // no program opens a link
inline constexpr int kIdsReplaceFile = 216;        // a chosen name, with its extension, exists
// What the conversion driver says when a conversion fails: the text, the path concerned, then the
// reason.
inline constexpr int kIdsPictureUnreadable = 219;   // the input cannot be read as a picture
inline constexpr int kIdsNoTemporaryFile = 220;     // no temporary file can be made
inline constexpr int kIdsPictureUnprepared = 221;   // flattening or the black-and-white copy failed
inline constexpr int kIdsTracingFailed = 222;       // the tracing engine failed
inline constexpr int kIdsPathsUnwritten = 223;      // the paths could not go into the drawing
inline constexpr int kIdsDrawingUncreated = 224;    // no drawing database
inline constexpr int kIdsDrawingUnsaved = 225;      // saving the drawing failed
inline constexpr int kIdsNoMemory = 226;            // memory ran out
inline constexpr int kIdsPictureTooLarge = 227;     // more pixels in one direction than can be traced
inline constexpr int kIdsOutputRefused = 228;       // the output names something that cannot be replaced
inline constexpr int kIdsStripOf = 229;             // "Strip %1 of %2", the strip a failure is in
inline constexpr int kIdsPieceOf = 230;             // "Piece %1 of %2", the piece a failure is in
inline constexpr int kIdsPartialDrawing = 240;      // "Stop" while the paths were written, before the question

}  // namespace res
