#include "controls/sort_list.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <limits>

#include "platform/profile.h"

namespace sort_list {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

std::string fold_case(std::string_view text) {
  // ASCII text folds byte by byte, as the Unicode tables fold it, without the wide conversion.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const wxString in = wxString::FromUTF8(text.data(), text.size());
  wxString out;
  out.reserve(in.length());
  for (wxUniChar c : in) {
    const auto w = static_cast<wint_t>(c.GetValue());
    out += static_cast<wxChar>(unicode ? towlower_l(w, unicode) : towlower(w));
  }
  return out.utf8_string();
}

SortKey make_key(std::string_view text) {
  SortKey k;
  k.kind = kind_of(text);
  k.raw = std::string(text);
  switch (k.kind) {
    case SortKind::Number: {
      const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
      k.value = std::string(text.substr(first));
      break;
    }
    case SortKind::Date:
      k.value = std::string(text.substr(6, 4)) + std::string(text.substr(3, 2)) + std::string(text.substr(0, 2));
      // The raw text of two equal dates is equal too, so they are equivalent.
      k.raw = k.value;
      break;
    case SortKind::Text:
      // Texts that are not UTF-8 fold to nothing and are then ordered by their bytes alone.
      k.value = fold_case(text);
      break;
  }
  return k;
}

int compare_keys(const SortKey& a, const SortKey& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == SortKind::Number) {
    // Equal values are equivalent whatever their leading zeros.
    if (a.value.size() != b.value.size()) return a.value.size() < b.value.size() ? -1 : 1;
    return sign(a.value.compare(b.value));
  }
  if (const int c = a.value.compare(b.value); c != 0) return sign(c);
  return sign(a.raw.compare(b.raw));
}

SortKind kind_of(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), is_digit)) return SortKind::Number;
  if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    bool digits = true;
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) digits = digits && is_digit(text[i]);
    if (digits) return SortKind::Date;
  }
  return SortKind::Text;
}

int compare_texts(std::string_view a, std::string_view b) { return compare_keys(make_key(a), make_key(b)); }

int leading_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::vector<ColumnDefinition> parse_column_definition(std::string_view definition) {
  std::vector<ColumnDefinition> columns;
  std::size_t pos = 0;
  while (pos < definition.size()) {
    const std::size_t comma = definition.find(',', pos);
    if (comma == std::string_view::npos) break;
    const std::size_t semicolon = definition.find(';', comma + 1);
    const std::size_t end = semicolon == std::string_view::npos ? definition.size() : semicolon;
    columns.push_back({std::string(definition.substr(pos, comma - pos)),
                       leading_int(definition.substr(comma + 1, end - comma - 1))});
    if (semicolon == std::string_view::npos) break;
    pos = semicolon + 1;
  }
  return columns;
}

namespace {

void put_i32(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::int32_t get_i32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace

std::vector<std::uint8_t> encode_column_state(std::span<const int> widths) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + 4 * widths.size());
  put_i32(out, static_cast<std::int32_t>(widths.size()));
  for (int w : widths) put_i32(out, w);
  return out;
}

std::optional<std::vector<int>> decode_column_state(std::span<const std::uint8_t> bytes, int column_count) {
  if (bytes.size() < 4 || column_count < 0) return std::nullopt;
  const std::int32_t n = get_i32(bytes, 0);
  if (n != column_count) return std::nullopt;
  // n is small and not negative here, so the size cannot overflow.
  if ((bytes.size() - 4) / 4 < static_cast<std::size_t>(n)) return std::nullopt;
  std::vector<int> widths(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < widths.size(); ++i) {
    widths[i] = get_i32(bytes, 4 + 4 * i);
    if (widths[i] < 0 || widths[i] > kMaxColumnWidth) return std::nullopt;
  }
  return widths;
}

}  // namespace sort_list

// ---- the list

CSortListCtrl::CSortListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, pos, size, style);
}

CSortListCtrl::~CSortListCtrl() = default;

bool CSortListCtrl::Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style) {
  if ((style & wxLC_MASK_TYPE) == 0) style |= wxLC_REPORT;
  // A report asks for the rows it shows.
  if (style & wxLC_REPORT) style |= wxLC_VIRTUAL;
  if (!wxListCtrl::Create(parent, id, pos, size, style)) return false;
  Bind(wxEVT_LIST_COL_CLICK, &CSortListCtrl::OnColumnClick, this);
  return true;
}

bool CSortListCtrl::DefineColumns(std::string_view definition) {
  for (const sort_list::ColumnDefinition& c : sort_list::parse_column_definition(definition)) {
    if (InsertColumn(m_columnCount, wxString::FromUTF8(c.title), wxLIST_FORMAT_LEFT, c.width) < 0) return false;
    ++m_columnCount;
  }
  return true;
}

long CSortListCtrl::AppendRow(int image, std::span<const wxString> texts) {
  if (!IsReport() || m_columnCount == 0 || texts.size() != static_cast<std::size_t>(m_columnCount)) return -1;
  SortListRow row;
  row.image = image;
  row.texts.reserve(texts.size());
  for (const wxString& t : texts) row.texts.push_back(t.utf8_string());
  std::vector<SortListRow> one;
  one.push_back(std::move(row));
  if (!AppendRows(std::move(one))) return -1;
  return static_cast<long>(m_order.size()) - 1;
}

bool CSortListCtrl::AppendRows(std::vector<SortListRow> rows) {
  if (!IsReport() || m_columnCount == 0 || m_source) return false;
  for (const SortListRow& r : rows)
    if (r.texts.size() != static_cast<std::size_t>(m_columnCount)) return false;
  if (m_rows.size() + rows.size() > static_cast<std::size_t>(std::numeric_limits<long>::max() / 2)) return false;
  m_rows.reserve(m_rows.size() + rows.size());
  m_order.reserve(m_order.size() + rows.size());
  for (SortListRow& r : rows) {
    m_order.push_back(static_cast<std::uint32_t>(m_rows.size()));
    m_rows.push_back(std::move(r));
  }
  SetItemCount(static_cast<long>(m_order.size()));
  Refresh();
  return true;
}

bool CSortListCtrl::ShowSource(const SortListSource* source, std::uint32_t count) {
  if (!IsReport() || m_columnCount == 0 || !source) return false;
  m_rows.clear();
  m_order.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) m_order[i] = i;
  m_source = source;
  m_sortColumn = -1;
  m_ascending = true;
  SetItemCount(static_cast<long>(count));
  Refresh();
  return true;
}

long CSortListCtrl::RecordOfRow(long row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= m_order.size()) return -1;
  return static_cast<long>(m_order[static_cast<std::size_t>(row)]);
}

void CSortListCtrl::RefreshRow(long row) {
  if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}

SortListRow* CSortListCtrl::Record(long row) {
  if (m_source || row < 0 || static_cast<std::size_t>(row) >= m_order.size()) return nullptr;
  return &m_rows[m_order[static_cast<std::size_t>(row)]];
}

const SortListRow* CSortListCtrl::Record(long row) const {
  if (m_source || row < 0 || static_cast<std::size_t>(row) >= m_order.size()) return nullptr;
  return &m_rows[m_order[static_cast<std::size_t>(row)]];
}

wxString CSortListCtrl::OnGetItemText(long item, long column) const {
  if (m_source) {
    const long record = RecordOfRow(item);
    if (record < 0 || column < 0 || column >= m_columnCount) return wxString();
    return wxString::FromUTF8(m_source->Text(static_cast<std::uint32_t>(record), static_cast<int>(column)));
  }
  const SortListRow* r = Record(item);
  if (!r || column < 0 || static_cast<std::size_t>(column) >= r->texts.size()) return wxString();
  return wxString::FromUTF8(r->texts[static_cast<std::size_t>(column)]);
}

int CSortListCtrl::OnGetItemImage(long item) const {
  if (m_source) {
    const long record = RecordOfRow(item);
    return record < 0 ? -1 : m_source->Image(static_cast<std::uint32_t>(record));
  }
  const SortListRow* r = Record(item);
  return r ? r->image : -1;
}

bool CSortListCtrl::SetItemText(long row, int column, const wxString& text) {
  if (row < 0 || row >= GetItemCount()) return false;
  if (!IsReport()) return SetItem(row, column, text);
  SortListRow* r = Record(row);
  if (!r || column < 0 || column >= m_columnCount) return false;
  r->texts[static_cast<std::size_t>(column)] = text.utf8_string();
  RefreshItem(row);
  return true;
}

bool CSortListCtrl::SetItemImage(long row, int image, int selected_image) {
  if (!IsReport()) return wxListCtrl::SetItemImage(row, image, selected_image);
  SortListRow* r = Record(row);
  if (!r) return false;
  r->image = image;
  RefreshItem(row);
  return true;
}

wxString CSortListCtrl::RowText(long row, int column) const { return wxString::FromUTF8(RowTextUtf8(row, column)); }

std::string CSortListCtrl::RowTextUtf8(long row, int column) const {
  if (m_source) {
    const long record = RecordOfRow(row);
    if (record < 0 || column < 0 || column >= m_columnCount) return {};
    return m_source->Text(static_cast<std::uint32_t>(record), column);
  }
  const SortListRow* r = Record(row);
  if (!r || column < 0 || static_cast<std::size_t>(column) >= r->texts.size()) return {};
  return r->texts[static_cast<std::size_t>(column)];
}

bool CSortListCtrl::DeleteAllItems() {
  m_source = nullptr;
  m_rows.clear();
  m_order.clear();
  if (!IsReport()) return wxListCtrl::DeleteAllItems();
  SetItemCount(0);
  Refresh();
  return true;
}

bool CSortListCtrl::DeleteRow(long row) {
  if (!IsReport()) return DeleteItem(row);
  if (!Record(row)) return false;
  const std::uint32_t gone = m_order[static_cast<std::size_t>(row)];
  m_rows.erase(m_rows.begin() + gone);
  m_order.erase(m_order.begin() + row);
  for (std::uint32_t& r : m_order)
    if (r > gone) --r;
  SetItemCount(static_cast<long>(m_order.size()));
  Refresh();
  return true;
}

bool CSortListCtrl::SetRowUserData(long row, std::uint32_t value) {
  if (row < 0 || row >= GetItemCount()) return false;
  if (!IsReport()) return SetItemData(row, value);
  SortListRow* r = Record(row);
  if (!r) return false;
  r->user_data = value;
  return true;
}

std::uint32_t CSortListCtrl::GetRowUserData(long row) const {
  if (!IsReport()) return row >= 0 && row < GetItemCount() ? static_cast<std::uint32_t>(GetItemData(row)) : 0;
  const SortListRow* r = Record(row);
  return r ? r->user_data : 0;
}

void CSortListCtrl::SortByColumn(int column) {
  if (column < 0 || column >= m_columnCount) return;
  m_ascending = column != m_sortColumn ? true : !m_ascending;
  m_sortColumn = column;
  ShowSortIndicator(column, m_ascending);
  // Each record's key is made once, then the rows' index is sorted by the keys.
  std::vector<sort_list::SortKey> keys;
  if (m_source) {
    keys.reserve(m_order.size());
    for (std::uint32_t record = 0; record < m_order.size(); ++record) keys.push_back(sort_list::make_key(m_source->Text(record, column)));
  } else {
    keys.reserve(m_rows.size());
    for (const SortListRow& r : m_rows) keys.push_back(sort_list::make_key(r.texts[static_cast<std::size_t>(column)]));
  }
  if (m_ascending)
    std::sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) { return sort_list::compare_keys(keys[a], keys[b]) < 0; });
  else
    std::sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) { return sort_list::compare_keys(keys[b], keys[a]) < 0; });
  Refresh();
}

void CSortListCtrl::OnColumnClick(wxListEvent& event) { SortByColumn(event.GetColumn()); }

std::string CSortListCtrl::ColumnStateEntry() const { return std::to_string(GetId()); }

void CSortListCtrl::LoadColumnState(const std::string& profile_path) {
  if (profile_path.empty()) return;
  const platform::Profile profile(profile_path);
  const auto bytes = profile.get_binary("ListCtrls", ColumnStateEntry());
  if (!bytes || bytes->empty()) return;
  const auto widths = sort_list::decode_column_state(*bytes, GetColumnCount());
  if (!widths) return;
  for (std::size_t i = 0; i < widths->size(); ++i) SetColumnWidth(static_cast<int>(i), (*widths)[i]);
  Refresh();
}

bool CSortListCtrl::SaveColumnState(const std::string& profile_path) const {
  if (profile_path.empty()) return false;
  std::vector<int> widths;
  for (int i = 0; i < GetColumnCount(); ++i) widths.push_back(GetColumnWidth(i));
  const std::vector<std::uint8_t> bytes = sort_list::encode_column_state(widths);
  platform::Profile profile(profile_path);
  return profile.write_binary("ListCtrls", ColumnStateEntry(), bytes.data(), bytes.size());
}
