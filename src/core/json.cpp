/*
 * Parses JSON text into Value trees and writes them back as compact JSON. Parser walks the text
 * once with a single cursor: each parse_ method starts at the cursor and leaves it just after what
 * it consumed, and each failure reports the cursor's offset. The nesting depth is passed down so
 * that deeply nested input fails instead of recursing without limit. The writer emits no
 * whitespace, escapes only what JSON requires and prints integral numbers without a fraction.
 */
#include "json.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace velmo::json {

// Returns nullptr both for a value that is not an object and for a missing key.
const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const Object& object = as_object();
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // The whole text must be one value plus optional trailing whitespace: "1 2" fails at offset 2.
    Result<Value> document() {
        auto value = parse_value(0);
        if (!value) return value;
        skip_space();
        if (pos_ != text_.size()) return error("Unexpected text after JSON value");
        return value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    // Every parse failure is Errc::invalid with the cursor position in its message, for example
    // "Expected ':' at offset 5".
    Failure error(const char* what) const {
        return fail(Errc::invalid, std::string(what) + " at offset " + std::to_string(pos_));
    }

    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Never reads past the end, because substr clips at the end of the text; a partial word such
    // as "tru" at the end simply does not match.
    bool consume(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    Result<Value> parse_value(int depth) {
        // Each object or array level adds one to depth, so input nested more than kMaxDepth levels
        // fails here.
        if (depth > kMaxDepth) return error("JSON nested too deeply");
        skip_space();
        if (pos_ >= text_.size()) return error("Unexpected end of JSON");
        char c = text_[pos_];
        if (c == '{') return parse_object(depth);
        if (c == '[') return parse_array(depth);
        if (c == '"') {
            auto s = parse_string();
            if (!s) return s.error();
            return Value(std::move(s).value());
        }
        if (consume("true")) return Value(true);
        if (consume("false")) return Value(false);
        if (consume("null")) return Value(nullptr);
        // Partial keywords such as "nul" reach this point and fail as an unexpected character.
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        return error("Unexpected character in JSON");
    }

    Result<Value> parse_object(int depth) {
        ++pos_;
        Value result{Object{}};
        Object& object = result.as_object();
        skip_space();
        if (consume("}")) return result;
        while (true) {
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '"') return error("Expected object key");
            auto key = parse_string();
            if (!key) return key.error();
            skip_space();
            if (!consume(":")) return error("Expected ':'");
            auto value = parse_value(depth + 1);
            if (!value) return value;
            // A repeated key keeps its last value: {"a":1,"a":2} gives a = 2.
            object.insert_or_assign(std::move(key).value(), std::move(value).value());
            skip_space();
            if (consume("}")) return result;
            if (!consume(",")) return error("Expected ',' or '}'");
        }
    }

    // A trailing comma fails: in "[1,]", parse_value meets "]" and reports an unexpected
    // character.
    Result<Value> parse_array(int depth) {
        ++pos_;
        Value result{Array{}};
        Array& array = result.as_array();
        skip_space();
        if (consume("]")) return result;
        while (true) {
            auto value = parse_value(depth + 1);
            if (!value) return value;
            array.push_back(std::move(value).value());
            skip_space();
            if (consume("]")) return result;
            if (!consume(",")) return error("Expected ',' or ']'");
        }
    }

    // Checks the JSON number grammar before converting. A leading 0 takes no further digits, so
    // "01" parses as 0 and then fails in document() on the trailing 1. "-" and "1." fail here.
    Result<Value> parse_number() {
        std::size_t start = pos_;
        auto digits = [&] {
            std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        if (text_[pos_] == '-') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            return error("Invalid number");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) return error("Invalid number");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (digits() == 0) return error("Invalid number");
        }
        double value = 0;
        auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        // An exponent too large for a double, such as 1e400, makes from_chars report out of range
        // and fails here rather than becoming infinity.
        if (ec != std::errc() || !std::isfinite(value)) return error("Invalid number");
        return Value(value);
    }

    Result<unsigned> parse_hex4() {
        if (text_.size() - pos_ < 4) return error("Truncated \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
            else return error("Invalid \\u escape");
        }
        return code;
    }

    // Encodes a code point as one to four UTF-8 bytes; for example, 0xE9 becomes 0xC3 0xA9.
    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    Result<std::string> parse_string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) return error("Unterminated string");
            char c = text_[pos_++];
            if (c == '"') return out;
            // Raw bytes below 0x20 are refused inside strings. Other bytes, including non-ASCII
            // ones, are copied as they are, with no UTF-8 check.
            if (static_cast<unsigned char>(c) < 0x20) return error("Control character in string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) return error("Unterminated escape");
            char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    auto unit = parse_hex4();
                    if (!unit) return unit.error();
                    unsigned cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!consume("\\u")) return error("Unpaired surrogate");
                        auto low = parse_hex4();
                        if (!low) return low.error();
                        if (*low < 0xDC00 || *low > 0xDFFF) return error("Unpaired surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return error("Unpaired surrogate");
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return error("Invalid escape");
            }
        }
    }
};

// Escapes only the quote, the backslash and control bytes; bytes of 0x80 and above are written
// unchanged.
void write_string(std::string& out, const std::string& s) {
    out.push_back('"');
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (auto code = static_cast<unsigned char>(c); code < 0x20) {
                    constexpr std::string_view kHex = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[code >> 4];
                    out += kHex[code & 0xf];
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void write_number(std::string& out, double d) {
    // Integers print without a fraction so counts read back as written.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        // Below 2^53 every integral double is exact and fits in a long long, so 3.0 prints as "3".
        // Larger or fractional values go on to to_chars.
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    // The shortest form of any finite double fits in 24 characters.
    std::array<char, 32> buf{};
    // to_chars without a format gives the shortest text that reads back as the same double, for
    // example "0.1" for 0.1.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    out.append(buf.data(), end);
}

// Recurses through arrays and objects; object members come out in the Object's iteration order.
void write(std::string& out, const Value& v) {
    if (v.is_null()) out += "null";
    else if (v.is_bool()) out += v.as_bool() ? "true" : "false";
    else if (v.is_number()) write_number(out, v.as_number());
    else if (v.is_string()) write_string(out, v.as_string());
    else if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const Value& item : v.as_array()) {
            if (!first) out.push_back(',');
            first = false;
            write(out, item);
        }
        out.push_back(']');
    } else {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : v.as_object()) {
            if (!first) out.push_back(',');
            first = false;
            write_string(out, key);
            out.push_back(':');
            write(out, item);
        }
        out.push_back('}');
    }
}

}  // namespace

// Each call uses a fresh Parser, so parse holds no state between calls.
Result<Value> parse(std::string_view text) { return Parser(text).document(); }

std::string serialize(const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace velmo::json
