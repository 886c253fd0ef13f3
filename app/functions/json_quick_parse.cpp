// A parser for the JSON that stored rows and received records hold, several times quicker than
// nlohmann's (whose lexer goes byte by byte through a token buffer kept for its messages). It
// builds the same values: a text it is not sure of is left to nlohmann, which gives the value
// or the error.
#include "functions/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace mervo {
namespace {

class QuickJsonParser {
 public:
  explicit QuickJsonParser(std::string_view text)
      : _p(text.data()), _end(text.data() + text.size()) {}

  bool document(Json& out) {
    skipSpace();
    if (!value(out, 0)) return false;
    skipSpace();
    return _p == _end;
  }

 private:
  void skipSpace() {
    while (_p < _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
  }

  bool value(Json& out, int depth) {
    if (_p == _end) return false;
    switch (*_p) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't':
        return literal("true", Json(true), out);
      case 'f':
        return literal("false", Json(false), out);
      case 'n':
        return literal("null", Json(nullptr), out);
      default:
        return number(out);
    }
  }

  bool literal(std::string_view word, Json value, Json& out) {
    if (std::size_t(_end - _p) < word.size() || std::memcmp(_p, word.data(), word.size()) != 0) {
      return false;
    }
    _p += word.size();
    out = std::move(value);
    return true;
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++_p;
    out = Json::object();
    skipSpace();
    if (_p < _end && *_p == '}') {
      ++_p;
      return true;
    }
    // The members are gathered apart and moved in at the end: the object's own vector holds
    // pairs with a const key, which it copies (with the whole value under them) each time it
    // grows.
    std::vector<std::pair<std::string, Json>> parsed;
    while (true) {
      if (_p == _end || *_p != '"') return false;
      std::string key;
      if (!string(key)) return false;
      // A key twice keeps its first place and takes the later value: left to nlohmann.
      for (const auto& member : parsed) {
        if (member.first == key) return false;
      }
      skipSpace();
      if (_p == _end || *_p != ':') return false;
      ++_p;
      skipSpace();
      parsed.emplace_back(std::move(key), nullptr);
      if (!value(parsed.back().second, depth)) return false;
      skipSpace();
      if (_p == _end) return false;
      if (*_p == '}') {
        ++_p;
        auto& members = *out.get_ptr<Json::object_t*>();
        members.reserve(parsed.size());
        for (auto& [name, member] : parsed)
          members.emplace_back(std::move(name), std::move(member));
        return true;
      }
      if (*_p != ',') return false;
      ++_p;
      skipSpace();
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++_p;
    out = Json::array();
    auto& items = *out.get_ptr<Json::array_t*>();
    skipSpace();
    if (_p < _end && *_p == ']') {
      ++_p;
      return true;
    }
    while (true) {
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skipSpace();
      if (_p == _end) return false;
      if (*_p == ']') {
        ++_p;
        return true;
      }
      if (*_p != ',') return false;
      ++_p;
      skipSpace();
    }
  }

  // After the opening quote: runs of plain bytes are copied whole.
  bool string(std::string& out) {
    ++_p;
    const char* run = _p;
    while (_p < _end) {
      const auto c = static_cast<unsigned char>(*_p);
      if (c == '"') {
        out.append(run, _p);
        ++_p;
        return true;
      }
      if (c == '\\') {
        out.append(run, _p);
        if (!escape(out)) return false;
        run = _p;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++_p;
      } else {
        const int length = utf8Length();
        if (length == 0) return false;
        _p += length;
      }
    }
    return false;
  }

  // The length of the well-formed UTF-8 sequence at _p (RFC 3629, as nlohmann checks it), else 0.
  int utf8Length() const {
    const auto at = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(_p[i]); };
    const auto within = [&](std::ptrdiff_t i, unsigned lo, unsigned hi) {
      return _end - _p > i && at(i) >= lo && at(i) <= hi;
    };
    const unsigned lead = at(0);
    if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
      return within(1, lo, hi) && within(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
      return within(1, lo, hi) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  bool escape(std::string& out) {
    ++_p;
    if (_p == _end) return false;
    const char c = *_p++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return unicodeEscape(out);
      default:
        return false;
    }
  }

  int hex4() {
    if (_end - _p < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *_p++;
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // After "\u": one code unit, or a surrogate pair; a lone surrogate is nlohmann's error.
  bool unicodeEscape(std::string& out) {
    const int unit = hex4();
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    auto code = static_cast<std::uint32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return false;
      _p += 2;
      const int low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + std::uint32_t(low - 0xDC00);
    }
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  void skipDigits() {
    while (_p < _end && isDigit(*_p)) ++_p;
  }

  // JSON's number grammar. Integers become nlohmann's: unsigned when not negative, signed
  // otherwise; one beyond 64 bits, and a number strtod would round to zero or infinity, is left
  // to nlohmann. from_chars rounds correctly, as glibc's strtod does.
  bool number(Json& out) {
    const char* const start = _p;
    const bool negative = *_p == '-';
    if (negative) ++_p;
    if (_p == _end) return false;
    if (*_p == '0') {
      ++_p;
    } else if (*_p >= '1' && *_p <= '9') {
      skipDigits();
    } else {
      return false;
    }
    bool fraction = false;
    if (_p < _end && *_p == '.') {
      ++_p;
      if (_p == _end || !isDigit(*_p)) return false;
      skipDigits();
      fraction = true;
    }
    if (_p < _end && (*_p == 'e' || *_p == 'E')) {
      ++_p;
      if (_p < _end && (*_p == '+' || *_p == '-')) ++_p;
      if (_p == _end || !isDigit(*_p)) return false;
      skipDigits();
      fraction = true;
    }
    if (!fraction && negative) {
      std::int64_t integer = 0;
      const auto [end, error] = std::from_chars(start, _p, integer);
      if (error != std::errc() || end != _p) return false;
      out = Json(integer);
      return true;
    }
    if (!fraction) {
      std::uint64_t integer = 0;
      const auto [end, error] = std::from_chars(start, _p, integer);
      if (error != std::errc() || end != _p) return false;
      out = Json(integer);
      return true;
    }
    double real = 0;
    const auto [end, error] = std::from_chars(start, _p, real);
    if (error != std::errc() || end != _p || !std::isfinite(real)) return false;
    out = Json(real);
    return true;
  }

  const char* _p;
  const char* const _end;
};

}  // namespace

std::optional<Json> parseJsonQuickly(std::string_view utf8) {
  Json out;
  if (!QuickJsonParser(utf8).document(out)) return std::nullopt;
  return out;
}

Json parseJsonText(std::string_view utf8) {
  if (auto quick = parseJsonQuickly(utf8)) return std::move(*quick);
  return Json::parse(utf8.begin(), utf8.end());
}

}  // namespace mervo
