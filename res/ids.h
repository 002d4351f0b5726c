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

}  // namespace res
