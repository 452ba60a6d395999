/*
 * Scans HTML text for <script> elements and collects the bodies of those without a src attribute
 * as views into the input, so the input must outlive the result. Comments are skipped whole. A tag
 * counts as script only when its name is followed by whitespace, ">" or "/", and scan_start_tag
 * finds where the body begins. An unterminated comment or start tag ends the scan.
 */
#include "html_scripts.hpp"

#include <cctype>
#include <string>

namespace velmo {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// word must be lowercase, since only the text side is lowered, and at must not exceed text.size().
bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Walks the start tag's attributes (quoted values may hold ">") and reports
// whether one is named src. Returns the position after the closing ">".
std::size_t scan_start_tag(std::string_view html, std::size_t pos, bool& has_src) {
    has_src = false;
    while (pos < html.size()) {
        while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
        if (pos >= html.size()) break;
        if (html[pos] == '>') return pos + 1;
        std::string name;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') {
            name.push_back(lower(html[pos++]));
        }
        // Attribute names are lowered first, so SRC or Src also marks the script as a file.
        if (name == "src") has_src = true;
        while (pos < html.size() && is_space(html[pos])) ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && is_space(html[pos])) ++pos;
            // A quoted value is skipped up to its matching quote, so a ">" inside it does not end
            // the tag. An unclosed quote runs to the end of the text, and the function then
            // returns npos.
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                char quote = html[pos++];
                while (pos < html.size() && html[pos] != quote) ++pos;
                if (pos < html.size()) ++pos;
            } else {
                while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inline_script_bodies(std::string_view html) {
    std::vector<std::string_view> bodies;
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t open = html.find('<', pos);
        if (open == std::string_view::npos) break;
        if (starts_with_nocase(html, open, "<!--")) {
            std::size_t close = html.find("-->", open + 4);
            if (close == std::string_view::npos) break;
            pos = close + 3;
            continue;
        }
        // "<scripts>" and "<scriptx" are rejected by the check on the character after the
        // seven-letter name. "<script" at the very end of the text passes that check and then
        // stops the scan in scan_start_tag.
        std::size_t after_name = open + 7;
        if (!starts_with_nocase(html, open, "<script") || (after_name < html.size() && !is_space(html[after_name]) &&
                                                           html[after_name] != '>' && html[after_name] != '/')) {
            pos = open + 1;
            continue;
        }
        bool has_src = false;
        std::size_t body_start = scan_start_tag(html, after_name, has_src);
        if (body_start == std::string_view::npos) break;
        std::size_t body_end = body_start;
        while (body_end < html.size() && !starts_with_nocase(html, body_end, "</script")) ++body_end;
        if (!has_src) bodies.push_back(html.substr(body_start, body_end - body_start));
        pos = body_end;
    }
    return bodies;
}

}  // namespace velmo
