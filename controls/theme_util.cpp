#include "controls/theme_util.h"

bool ThemeVersionUsable(unsigned major, unsigned minor) {
  return major > 5 || (major == 5 && minor >= 1);
}

CThemeUtil::CThemeUtil() {
  Release();
  // No visual-style library exists on this platform, so there is nothing to load.
}

CThemeUtil::~CThemeUtil() { Release(); }

bool CThemeUtil::IsThemeLibraryUsable() { return false; }

bool CThemeUtil::OpenThemeData(void* window, const std::wstring&) {
  // Never a library here, so never a theme.
  if (!m_library || !window || m_theme) return false;
  return false;
}

void CThemeUtil::CloseTheme() { m_theme = nullptr; }

void CThemeUtil::Release() {
  CloseTheme();
  m_library = nullptr;
}

// Without a library no theme is ever open, and no value is ever supplied.
bool CThemeUtil::GetThemeColor(int, int, int, std::uint32_t&) { return false; }
bool CThemeUtil::GetThemeEnumValue(int, int, int, int&) { return false; }
bool CThemeUtil::GetThemeInt(int, int, int, int&) { return false; }
bool CThemeUtil::GetThemeMargins(int, int, int, ThemeMargins&) { return false; }
bool CThemeUtil::GetThemeFilename(int, int, int, std::wstring&) { return false; }
bool CThemeUtil::GetCurrentThemeName(std::wstring&, std::wstring&, std::wstring&) { return false; }

std::string CThemeUtil::ThemeBitmapName(const std::string& file_name) {
  std::string s = file_name;
  for (char& c : s)
    if (c == '\\' || c == '.') c = '_';
  return s;
}
