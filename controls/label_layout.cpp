#include "controls/label_layout.h"

#include <algorithm>

namespace controls {

std::vector<GradientBand> gradient_bands(int left, int right, Rgb8 start, Rgb8 end, int bands) {
  std::vector<GradientBand> out;
  const int width = right - left;
  if (width <= 0 || bands <= 0) return out;
  const int n = std::min(bands, width);
  const int d = n > 1 ? n : 1;
  const uint8_t Rgb8::*parts[3] = {&Rgb8::red, &Rgb8::green, &Rgb8::blue};
  int value[3];
  int step[3];
  for (int c = 0; c < 3; ++c) {
    value[c] = start.*parts[c] * 256;
    step[c] = ((end.*parts[c] - start.*parts[c]) * 256) / d;
  }
  const int w = width / d;
  out.reserve(static_cast<size_t>(n));
  int x = left;
  for (int i = 0; i < n; ++i) {
    const int band_right = i == n - 1 ? right : x + w;
    GradientBand band;
    band.x_begin = x;
    band.x_end = band_right;
    band.colour.red = static_cast<uint8_t>(value[0] / 256);
    band.colour.green = static_cast<uint8_t>(value[1] / 256);
    band.colour.blue = static_cast<uint8_t>(value[2] / 256);
    out.push_back(band);
    x = band_right;
    for (int c = 0; c < 3; ++c) value[c] += step[c];
  }
  return out;
}

TextFormat label_text_format(LabelAlign align, bool centre_image, const std::string& text) {
  TextFormat f;
  switch (align) {
    case LabelAlign::Centre:
      f.horizontal = TextFormat::Centre;
      f.word_break = true;
      break;
    case LabelAlign::Right:
      f.horizontal = TextFormat::Right;
      f.word_break = true;
      break;
    case LabelAlign::LeftNoWordWrap:
      break;
    case LabelAlign::Left:
      f.word_break = true;
      break;
  }
  f.expand_tabs = text.find('\t') != std::string::npos;
  if (centre_image) {
    f.horizontal = TextFormat::Centre;
    f.word_break = false;
    f.expand_tabs = false;
    f.vcentre = text.find("\r\n") == std::string::npos;
  }
  return f;
}

namespace {

std::string expand_tabs(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      do out.push_back(' ');
      while (out.size() % 8 != 0);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void wrap_line(const std::string& line, int width, const std::function<int(const std::string&)>& measure,
               std::vector<std::string>& out) {
  std::string current;
  size_t i = 0;
  while (i < line.size()) {
    // The next word with the spaces in front of it.
    size_t word_begin = line.find_first_not_of(' ', i);
    if (word_begin == std::string::npos) {
      current.append(line, i, std::string::npos);
      break;
    }
    size_t word_end = line.find(' ', word_begin);
    if (word_end == std::string::npos) word_end = line.size();
    const std::string candidate = current + line.substr(i, word_end - i);
    if (!current.empty() && measure(candidate) > width) {
      out.push_back(current);
      current = line.substr(word_begin, word_end - word_begin);
    } else {
      current = candidate;
    }
    i = word_end;
  }
  out.push_back(current);
}

}  // namespace

std::vector<std::string> layout_label_lines(const std::string& text, const TextFormat& format, int width,
                                            const std::function<int(const std::string&)>& measure) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (;;) {
    const size_t nl = text.find('\n', begin);
    std::string line = text.substr(begin, nl == std::string::npos ? std::string::npos : nl - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (format.expand_tabs) line = expand_tabs(line);
    if (format.word_break) wrap_line(line, width, measure, lines);
    else lines.push_back(line);
    if (nl == std::string::npos) break;
    begin = nl + 1;
  }
  if (format.vcentre && lines.size() > 1) {
    // A single line: the line breaks are left out.
    std::string joined;
    for (const std::string& l : lines) joined += l;
    lines.assign(1, joined);
  }
  return lines;
}

}  // namespace controls
