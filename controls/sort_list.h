// CSortListCtrl: a list in report style whose columns are defined by one text ("Title,width;..."),
// whose rows are appended with one text per column, and which sorts its rows when a column header is
// clicked: numbers as numbers, dd/mm/yyyy dates as dates, other texts without regard to case,
// ascending at the first click of a column and reversing at every further click of it. Every row
// keeps its own copy of its texts, which the sort compares. The column widths can be kept in the
// profile file (section "ListCtrls", entry named by the control id).
//
// The comparison, the definition parser and the column state value are plain functions below, so
// that tests and the fuzz target reach them without a window.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <wx/listctrl.h>

namespace sort_list {

// How a text takes part in a sort.
enum class SortKind { Number, Date, Text };

// Number: only ASCII digits (the empty text too); Date: dd/mm/yyyy (ten characters, digits with a
// slash at positions 2 and 5); Text: anything else.
SortKind kind_of(std::string_view text);

// Orders two texts of one column: by kind first (numbers, then dates, then texts), then within
// their kind: numbers by value (any number of digits, no overflow), dates by year, month and day,
// texts without regard to case (Unicode lower case of the UTF-8 text) and, when that ties, by their
// bytes. Negative, zero or positive like strcmp. The order is a strict weak ordering whatever the
// mix of kinds: compare(a, b) < 0 exactly when compare(b, a) > 0.
int compare_texts(std::string_view a, std::string_view b);

// What compare_texts compares a text by, for sorts that make each key once: its kind, a value that
// orders by plain byte comparison (the digits without leading zeros, behind their count; yyyymmdd;
// the lower-case text), then the text itself.
struct SortKey {
  SortKind kind = SortKind::Text;
  std::string value;
  std::string raw;
};
SortKey make_key(std::string_view text);
int compare_keys(const SortKey& a, const SortKey& b);

// The lower case of a UTF-8 text by the Unicode tables of the C.UTF-8 locale, whatever the
// process's own locale, so that orders and name matches do not change with the user's language;
// empty when the text is not UTF-8.
std::string fold_case(std::string_view text);

// The leading decimal number of a text as atoi reads it (blanks, a sign, digits), but saturated at
// the limits of int instead of overflowing; 0 when there is none.
int leading_int(std::string_view text);

// One column of a definition text.
struct ColumnDefinition {
  std::string title;
  int width = 0;
  bool operator==(const ColumnDefinition&) const = default;
};

// The columns of "Title,width;Title,width[;]": each title runs to the next comma and its width
// (leading_int) from after the comma to the next semicolon or the end; a pair without a comma ends
// the definition.
std::vector<ColumnDefinition> parse_column_definition(std::string_view definition);

// Widths beyond this are not a layout a user made: a value holding one is damaged.
inline constexpr int kMaxColumnWidth = 32767;

// The column state value: the column count, then each column's width, as signed little-endian
// 32-bit numbers.
std::vector<std::uint8_t> encode_column_state(std::span<const int> widths);

// The widths of a column state value for a list of `column_count` columns; nothing when the value
// is shorter than its count says, holds another count, a negative count or a width outside
// 0..kMaxColumnWidth. Bytes after the widths are ignored.
std::optional<std::vector<int>> decode_column_state(std::span<const std::uint8_t> bytes, int column_count);

}  // namespace sort_list

// What the list keeps of each row: a copy of each column's text (UTF-8), its image and a caller's
// value.
struct SortListRow {
  std::vector<std::string> texts;
  int image = 0;
  std::uint32_t user_data = 0;
};

// Records kept by the caller rather than copied into the list: the list holds only the order of
// their numbers (0 to count - 1) and asks for the texts and images of the rows it shows or sorts.
class SortListSource {
 public:
  virtual ~SortListSource() = default;
  // A record's text in a column (UTF-8).
  virtual std::string Text(std::uint32_t record, int column) const = 0;
  virtual int Image(std::uint32_t record) const = 0;
};

// The list asks for the texts and images of the rows it shows, so filling it costs the rows'
// records and no window work per row, and sorting reorders an index of the records.
class CSortListCtrl : public wxListCtrl {
 public:
  CSortListCtrl() = default;
  // A report-style list (wxLC_REPORT is added when `style` has no other view style).
  CSortListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);
  ~CSortListCtrl() override;
  bool Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);

  // Appends the columns of a definition text (see parse_column_definition). False, with the columns
  // inserted so far kept and counted, when a column could not be inserted.
  bool DefineColumns(std::string_view definition);
  int ColumnCount() const { return m_columnCount; }

  // Appends a row with one text per defined column and the image; returns its index. -1, adding
  // nothing, without the report style or when the number of texts is not the column count.
  long AppendRow(int image, std::span<const wxString> texts);
  long AppendRow(int image, std::initializer_list<wxString> texts) {
    return AppendRow(image, std::span<const wxString>(texts.begin(), texts.size()));
  }
  // Appends many rows at once, in order. False, adding none, without the report style or when a
  // row's number of texts is not the column count.
  bool AppendRows(std::vector<SortListRow> rows);
  // Shows `count` records of a source in place of the rows, in record order, unsorted: nothing is
  // copied per row. The source must stay valid until the rows are deleted or the list is gone. While
  // it is shown, the rows' texts, images and values are the source's: appending, setting a text, an
  // image or a value, and deleting one row are refused. False, showing nothing, without the report
  // style, columns or a source.
  bool ShowSource(const SortListSource* source, std::uint32_t count);
  // The record shown in a row (its number in the source, or the order rows were appended); -1 for a
  // row that is not there.
  long RecordOfRow(long row) const;
  // Asks the list to draw a row again, after its record changed in the source.
  void RefreshRow(long row);

  // Sets a cell's text and the row's copy of it. False when the list refuses the text.
  using wxListCtrl::SetItemText;
  bool SetItemText(long row, int column, const wxString& text);
  // Sets a row's image. False for a row that is not there.
  bool SetItemImage(long row, int image, int selected_image = -1);
  // The row's kept copy of a column's text (or the source's text); empty for a row or column that
  // is not there.
  wxString RowText(long row, int column) const;
  std::string RowTextUtf8(long row, int column) const;

  // Deletes every row (and its record), or one.
  bool DeleteAllItems();
  bool DeleteRow(long row);

  // The caller's value of a row. SetRowUserData is false when there is no such row.
  bool SetRowUserData(long row, std::uint32_t value);
  std::uint32_t GetRowUserData(long row) const;

  // Sorts as a click on that column's header does: ascending when it is another column than the
  // last one sorted, else the other way round. Rows keep their records, so whatever a caller looks
  // up by row afterwards follows the rows.
  void SortByColumn(int column);
  int SortColumn() const { return m_sortColumn; }
  bool SortAscending() const { return m_ascending; }

  // The column widths in the profile file at `profile_path` (section "ListCtrls", the control id
  // as entry name). Loading leaves the widths as they are when the entry is absent, damaged, or for
  // another number of columns. Saving is false when the profile refused the write.
  void LoadColumnState(const std::string& profile_path);
  bool SaveColumnState(const std::string& profile_path) const;
  // The entry name: the control id in decimal.
  std::string ColumnStateEntry() const;

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;

 private:
  void OnColumnClick(wxListEvent& event);
  SortListRow* Record(long row);
  const SortListRow* Record(long row) const;
  bool IsReport() const { return (GetWindowStyleFlag() & wxLC_REPORT) != 0; }

  std::vector<SortListRow> m_rows;     // the records, in the order they were added
  const SortListSource* m_source = nullptr;  // the records' texts instead of m_rows, when set
  std::vector<std::uint32_t> m_order;  // the record shown in each row
  int m_columnCount = 0;
  int m_sortColumn = -1;
  bool m_ascending = true;
};
