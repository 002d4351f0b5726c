// The main dialog's settings that a conversion reads. The dialog keeps them as its own members and
// copies them, with its two combo selections, into the record the conversion works from, so that a
// conversion running on the worker thread never reads a window.
#pragma once

struct ConversionOptions {
  // 1: trace a black-and-white copy of the picture ("Ignore differences in color").
  int m_bIgnoreColor = 1;
  // 1: the picture's background is white, 0: black.
  int m_bWhiteBackground = 1;
  // 1: trace the middle of strokes ("Centerline"), 0: the borders of colour regions ("Outline").
  int m_bCenterline = 1;
  // Selection of the version combo m_cbVersion: 0 AC1027 ... 2 AC1021 (default) ... 5 AC1014.
  int m_nVersionSelection = 2;
  // Selection of the output type combo m_cbFileType: 0 DWG, 1 DXF.
  int m_nFileTypeSelection = 0;
};
