#include "readers/readers.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <variant>

#ifndef LINNET_SOURCE_DIR
#error "LINNET_SOURCE_DIR must name the source tree"
#endif

namespace readers {
namespace {

// A small JSON value and parser: enough for the scripts' output.
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> v;
  const Json* get(const std::string& key) const {
    if (auto* o = std::get_if<JsonObject>(&v)) {
      auto it = o->find(key);
      if (it != o->end()) return &it->second;
    }
    return nullptr;
  }
  std::string str() const {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
  }
  double num(double fallback = -1) const {
    if (auto* d = std::get_if<double>(&v)) return *d;
    return fallback;
  }
  bool boolean() const {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return false;
  }
};

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}
  Json parse() {
    Json j = value();
    ws();
    if (i_ != s_.size()) throw std::runtime_error("trailing characters");
    return j;
  }

 private:
  const std::string& s_;
  size_t i_ = 0;
  int depth_ = 0;

  void ws() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  char peek() {
    ws();
    if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
    return s_[i_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++i_;
  }
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(i_, n, word) == 0) {
      i_ += n;
      return true;
    }
    return false;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      if (i_ >= s_.size()) throw std::runtime_error("unterminated string");
      char c = s_[i_++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) throw std::runtime_error("bad escape");
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) throw std::runtime_error("bad escape");
          unsigned cp = static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: out += e; break;
      }
    }
    return out;
  }
  Json value() {
    if (++depth_ > 64) throw std::runtime_error("nesting too deep");
    Json j;
    char c = peek();
    if (c == '{') {
      ++i_;
      JsonObject o;
      if (peek() == '}') {
        ++i_;
      } else {
        while (true) {
          std::string k = string();
          expect(':');
          o[k] = value();
          if (peek() == ',') {
            ++i_;
            continue;
          }
          expect('}');
          break;
        }
      }
      j.v = std::move(o);
    } else if (c == '[') {
      ++i_;
      JsonArray a;
      if (peek() == ']') {
        ++i_;
      } else {
        while (true) {
          a.push_back(value());
          if (peek() == ',') {
            ++i_;
            continue;
          }
          expect(']');
          break;
        }
      }
      j.v = std::move(a);
    } else if (c == '"') {
      j.v = string();
    } else if (literal("true")) {
      j.v = true;
    } else if (literal("false")) {
      j.v = false;
    } else if (literal("null")) {
      j.v = nullptr;
    } else {
      size_t used = 0;
      double d = std::stod(s_.substr(i_, 40), &used);
      if (used == 0) throw std::runtime_error("bad number");
      i_ += used;
      j.v = d;
    }
    --depth_;
    return j;
  }
};

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The command that runs `reader` on the files `args` (already quoted), ended after `seconds`.
std::string command_for(Reader reader, const std::string& args, int seconds) {
  const std::string dir = std::string(LINNET_SOURCE_DIR) + "/tests/readers/";
  const std::string timeout = "timeout " + std::to_string(seconds) + " ";
  switch (reader) {
    case Reader::Ezdxf:
      return timeout + "/usr/bin/python3 " + shell_quote(dir + "read_ezdxf.py") + " " + args;
    case Reader::Libdxfrw:
      return timeout + "node " + shell_quote(dir + "read_libdxfrw.mjs") + " " + args;
    case Reader::Libredwg:
      return timeout + "node " + shell_quote(dir + "read_libredwg.mjs") + " " + args;
  }
  return {};
}

std::string command_for(Reader reader, const std::string& path) {
  return command_for(reader, shell_quote(path), reader == Reader::Ezdxf ? 120 : 60);
}

// Prints {"reader","ok","values":{NAME: value},"errors"} for a DXF file and names (see read_values):
// arguments FILE NAME..., or --each FILE... --values NAME... for a line for each file in their order.
constexpr const char* kEzdxfValues = R"(import json, sys
def plain(v):
    if v is None:
        return None
    if isinstance(v, str):
        return v
    if isinstance(v, (int, float)):
        return [float(v)]
    try:
        return [float(c) for c in v]
    except Exception:
        return None
def read(path, names):
    out = {"reader": "ezdxf", "ok": False, "values": {}, "errors": []}
    try:
        import ezdxf
        doc = ezdxf.readfile(path)
        for name in names:
            parts = name.split("/")
            try:
                if len(parts) == 3 and parts[0] == "DIMSTYLE":
                    v = doc.dimstyles.get(parts[1]).dxf.get(parts[2].lower())
                elif len(parts) == 2 and parts[0] == "DATE":
                    # The header as the file has it: loading a document renews $TDCREATE.
                    from ezdxf.lldxf.loader import load_dxf_structure
                    from ezdxf.lldxf.tagger import ascii_tags_loader, tag_compiler
                    from ezdxf.sections.header import HeaderSection
                    from ezdxf.tools.juliandate import calendardate
                    with open(path, encoding=doc.encoding, errors="replace") as f:
                        sections = load_dxf_structure(tag_compiler(ascii_tags_loader(f)))
                    filed = HeaderSection.load(sections["HEADER"][0])
                    v = calendardate(filed.get("$" + parts[1])).strftime("%Y-%m-%d %H:%M:%S")
                else:
                    v = doc.header.get("$" + name)
            except Exception:
                v = None
            out["values"][name] = plain(v)
        out["ok"] = True
    except Exception as e:
        out["errors"].append(str(e))
    return out
args = sys.argv[1:]
if args[:1] == ["--each"]:
    at = args.index("--values") if "--values" in args else len(args)
    files, names = args[1:at], args[at + 1:]
else:
    files, names = args[:1], args[1:]
for path in files:
    print(json.dumps(read(path, names)), flush=True)
)";

Result run(Reader reader, const std::string& command);
std::vector<Result> run_each(Reader reader, const std::string& command, std::size_t files);

}  // namespace

const char* reader_name(Reader reader) {
  switch (reader) {
    case Reader::Ezdxf: return "ezdxf";
    case Reader::Libdxfrw: return "libdxfrw";
    case Reader::Libredwg: return "libredwg";
  }
  return "?";
}

const Layer* Result::layer(const std::string& name) const {
  for (const Layer& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

int Result::count(const std::string& type) const {
  auto it = entities.find(type);
  return it == entities.end() ? 0 : it->second;
}

int Result::total_entities() const {
  int n = 0;
  for (const auto& [type, count] : entities) n += count;
  return n;
}

Value Result::value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? Value{} : it->second;
}

Result read(Reader reader, const std::string& path) { return run(reader, command_for(reader, path)); }

namespace {

// The reader's start is paid once; each file adds its own reading.
int seconds_for_each(Reader reader, std::size_t files) {
  return (reader == Reader::Ezdxf ? 120 : 60) + 20 * static_cast<int>(files);
}

}  // namespace

std::vector<Result> read_each(Reader reader, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string args = reader == Reader::Libredwg ? "--each" : "";
  for (const std::string& p : paths) args += " " + shell_quote(p);
  return run_each(reader, command_for(reader, args, seconds_for_each(reader, paths.size())), paths.size());
}

std::vector<Result> read_values_each(Reader reader, const std::vector<std::string>& paths,
                                     const std::vector<std::string>& names) {
  if (paths.empty()) return {};
  std::string args = "--each";
  for (const std::string& p : paths) args += " " + shell_quote(p);
  args += " --values";
  for (const std::string& n : names) args += " " + shell_quote(n);
  const std::string timeout = "timeout " + std::to_string(seconds_for_each(reader, paths.size())) + " ";
  switch (reader) {
    case Reader::Ezdxf:
      return run_each(reader, timeout + "/usr/bin/python3 -c " + shell_quote(kEzdxfValues) + " " + args, paths.size());
    case Reader::Libredwg:
      return run_each(reader, command_for(reader, args, seconds_for_each(reader, paths.size())), paths.size());
    case Reader::Libdxfrw:
      break;
  }
  std::vector<Result> results(paths.size());
  for (Result& r : results) {
    r.reader = reader_name(reader);
    r.errors.push_back(std::string(r.reader) + " reports no values");
  }
  return results;
}

Result read_values(Reader reader, const std::string& path, const std::vector<std::string>& names) {
  return read_values_each(reader, {path}, names).front();
}

namespace {

// Whether the npm readers are installed; the reason in `r` when they are not.
bool npm_readers_present(Reader reader, Result& r) {
  if (reader == Reader::Ezdxf) return true;
  const std::string modules = std::string(LINNET_SOURCE_DIR) + "/tests/readers/node_modules";
  if (FILE* f = std::fopen((modules + "/.package-lock.json").c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  r.errors.push_back("the npm readers are not installed: run scripts/setup");
  return false;
}

// What `cmd` prints, and its exit status; false when it cannot be started.
bool capture(const std::string& cmd, std::string& output, int& status) {
  FILE* pipe = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
    output.append(buf, n);
    if (output.size() > (64u << 20)) break;  // never hold more than a reader can sensibly say
  }
  status = pclose(pipe);
  return true;
}

// Fills `r` from a line of a script's JSON result.
void parse_result(const std::string& text, Result& r) {
  std::string line = text;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  try {
    Json j = Parser(line).parse();
    r.ran = true;
    if (auto* v = j.get("ok")) r.ok = v->boolean();
    if (auto* v = j.get("version")) r.version = v->str();
    if (auto* v = j.get("layers"))
      if (auto* a = std::get_if<JsonArray>(&v->v))
        for (const Json& l : *a) {
          Layer layer;
          if (auto* x = l.get("name")) layer.name = x->str();
          if (auto* x = l.get("color")) layer.color = static_cast<int>(x->num());
          if (auto* x = l.get("rgb")) layer.rgb = static_cast<long>(x->num());
          if (auto* x = l.get("off")) layer.off = static_cast<int>(x->num());
          r.layers.push_back(layer);
        }
    if (auto* v = j.get("entities"))
      if (auto* o = std::get_if<JsonObject>(&v->v))
        for (const auto& [k, c] : *o) r.entities[k] = static_cast<int>(c.num(0));
    if (auto* v = j.get("layouts"))
      if (auto* a = std::get_if<JsonArray>(&v->v))
        for (const Json& l : *a) r.layouts.push_back(l.str());
    if (auto* v = j.get("hatches"))
      if (auto* a = std::get_if<JsonArray>(&v->v))
        for (const Json& h : *a) r.hatches.push_back(h.str());
    if (auto* v = j.get("hatch_values"))
      if (auto* a = std::get_if<JsonArray>(&v->v))
        for (const Json& h : *a) r.hatch_values.push_back(h.str());
    if (auto* v = j.get("values"))
      if (auto* o = std::get_if<JsonObject>(&v->v))
        for (const auto& [name, x] : *o) {
          Value value;
          if (auto* text = std::get_if<std::string>(&x.v)) {
            value.found = true;
            value.text = *text;
          } else if (auto* a = std::get_if<JsonArray>(&x.v)) {
            value.found = true;
            for (const Json& n : *a) value.numbers.push_back(n.num(0));
          }
          r.values[name] = value;
        }
    if (auto* v = j.get("errors"))
      if (auto* a = std::get_if<JsonArray>(&v->v))
        for (const Json& e : *a) r.errors.push_back(e.str());
    if (auto* v = j.get("fixes")) r.fixes = static_cast<int>(v->num(-1));
    if (auto* v = j.get("fix_messages"))
      if (auto* a = std::get_if<JsonArray>(&v->v))
        for (const Json& e : *a) r.fix_messages.push_back(e.str());
  } catch (const std::exception& e) {
    r.ran = false;
    r.ok = false;
    r.errors.push_back(std::string("unreadable result: ") + e.what());
  }
}

Result run(Reader reader, const std::string& command) {
  Result r;
  r.reader = reader_name(reader);
  if (!npm_readers_present(reader, r)) return r;
  int status = 0;
  if (!capture(command, r.raw, status)) {
    r.errors.push_back("cannot start: " + command);
    return r;
  }
  // The result is the last line that starts a JSON object.
  size_t start = r.raw.rfind("\n{");
  start = (start == std::string::npos) ? (r.raw.rfind('{', 0) == 0 ? 0 : std::string::npos) : start + 1;
  if (start == std::string::npos) {
    r.errors.push_back("no result from " + command + " (exit status " + std::to_string(status) + ")");
    return r;
  }
  parse_result(r.raw.substr(start), r);
  return r;
}

// A result for each of `files` from one run that prints a line starting a JSON object for each,
// in their order; those it gave no line for did not run.
std::vector<Result> run_each(Reader reader, const std::string& command, std::size_t files) {
  std::vector<Result> results(files);
  for (Result& r : results) r.reader = reader_name(reader);
  Result missing;
  if (!npm_readers_present(reader, missing)) {
    for (Result& r : results) r.errors = missing.errors;
    return results;
  }
  std::string output;
  int status = 0;
  if (!capture(command, output, status)) {
    for (Result& r : results) r.errors.push_back("cannot start: " + command);
    return results;
  }
  std::size_t next = 0;
  for (std::size_t at = 0; at < output.size() && next < files;) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    if (output[at] == '{') {
      results[next].raw = output.substr(at, end - at);
      parse_result(results[next].raw, results[next]);
      ++next;
    }
    at = end + 1;
  }
  for (; next < files; ++next) {
    results[next].raw = output;
    results[next].errors.push_back("no result from " + command + " (exit status " + std::to_string(status) + ")");
  }
  return results;
}

}  // namespace

}  // namespace readers
