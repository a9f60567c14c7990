/*
 * Finds the string literals in C++ source that reach the translation lookup. Tokenize turns the
 * source into identifiers, decoded wide-string literals and single punctuation tokens, and it
 * skips comments, character literals and numbers. FindTranslatedLiterals then walks the tokens and
 * reports two kinds of text: designated-initialiser fields whose values are only string literals,
 * and the arguments at the positions marked in kLookupCalls whenever such an argument consists
 * only of literals. DecodeUtf8 and AppendCodePoint build the wide text from UTF-8 bytes and
 * escapes, HasLetters tests text for letters, and ReadFile loads a source file.
 */
#include "tests/support/source_literals.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace qktest {

namespace {

void AppendCodePoint(std::wstring& out, std::uint32_t c) {
    // A 2-byte wchar_t cannot hold code points of 0x10000 and above, so these are split into a
    // surrogate pair. For example, U+1F600 becomes 0xD83D followed by 0xDE00.
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(wchar_t(0xD800 + (c >> 10)));
            out.push_back(wchar_t(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(wchar_t(c));
}

// Calls whose arguments at the given positions (bits from 0) the lookup
// receives: the lookup itself and its marker, the tools' message helpers,
// and the panel kit's row builders, whose texts the panel translates when
// it builds its controls. Extend it when a tool gets another helper or
// builder that hands a literal to the lookup.
struct LookupCall {
    const char* name;
    // A bit mask of argument positions; QK_PANEL_ROW's Argument(1) | Argument(2) is 6.
    unsigned arguments;
};
constexpr unsigned Argument(int position) { return 1u << position; }
const LookupCall kLookupCalls[] = {
    {"TranslateText", Argument(0)},
    {"TranslatableText", Argument(0)},
    {"FormatTranslated", Argument(1)},
    {"FormatShapeLabel", Argument(0)},
    {"SetFillMessage", Argument(0)},
    {"SetStoneMessage", Argument(0)},
    {"SetClinicMessage", Argument(0)},
    {"OpenPendingDocument", Argument(2)},
    {"SetLiteralOutcome", Argument(1)},
    {"SetFormattedOutcome", Argument(1)},
    {"QK_PANEL_HEADER", Argument(2)},
    {"QK_PANEL_ROW", Argument(1) | Argument(2)},
    {"QK_PANEL_CHECK", Argument(1)},
    {"QK_FILL_PICK_ROW", Argument(1)},
    {"QK_FILL_RUN_ROW", Argument(1) | Argument(3)},
};

// A table's text given by field name (".ready = L"..."") is one the lookup
// receives, except in the fields that name a thing rather than say it: a
// window class, a registry key, an undo step's name.
const char* const kNameFields[] = {"className", "registryKey", "editName"};

// Only the member that matches kind is meaningful; line is the source line where the token starts.
struct Token {
    enum Kind { kIdentifier, kString, kPunct } kind;
    std::string identifier;
    std::wstring text;  // decoded string literal
    char punct = 0;
    int line = 0;
};

// Reads one escape after a backslash in a string literal (i at the
// backslash); appends the character and returns the index after it.
std::size_t ReadEscape(const std::string& s, std::size_t i, std::wstring& out) {
    // A backslash at the very end reads as an escaped backslash.
    const char e = i + 1 < s.size() ? s[i + 1] : '\\';
    // Reads at most maxDigits hex digits from `from`, sets end after the last one, and returns 0
    // when there are none.
    auto hexValue = [&](std::size_t from, std::size_t maxDigits, std::size_t& end) {
        std::uint32_t v = 0;
        end = from;
        while (end < s.size() && end - from < maxDigits && std::isxdigit(static_cast<unsigned char>(s[end]))) {
            const char h = s[end++];
            v = v * 16 + std::uint32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        return v;
    };
    switch (e) {
    case 'n': out.push_back(L'\n'); return i + 2;
    case 't': out.push_back(L'\t'); return i + 2;
    case 'r': out.push_back(L'\r'); return i + 2;
    case 'a': out.push_back(L'\a'); return i + 2;
    case 'b': out.push_back(L'\b'); return i + 2;
    case 'f': out.push_back(L'\f'); return i + 2;
    case 'v': out.push_back(L'\v'); return i + 2;
    case 'x': {
        std::size_t end = 0;
        AppendCodePoint(out, hexValue(i + 2, 8, end));
        return end;
    }
    case 'u': {
        std::size_t end = 0;
        AppendCodePoint(out, hexValue(i + 2, 4, end));
        return end;
    }
    case 'U': {
        std::size_t end = 0;
        AppendCodePoint(out, hexValue(i + 2, 8, end));
        return end;
    }
    default:
        // An octal escape takes at most three digits after the backslash, e.g. \101 gives 65 and
        // \0 gives 0.
        if (e >= '0' && e <= '7') {
            std::uint32_t v = 0;
            std::size_t end = i + 1;
            while (end < s.size() && end < i + 4 && s[end] >= '0' && s[end] <= '7') v = v * 8 + std::uint32_t(s[end++] - '0');
            AppendCodePoint(out, v);
            return end;
        }
        // Any other escaped character stands for itself.
        out.push_back(wchar_t(static_cast<unsigned char>(e)));  // \\ \" \' \?
        return i + 2;
    }
}

// Splits C++ source into identifiers, decoded string literals and single
// punctuation characters, leaving out comments, character literals,
// numbers and preprocessor lines' include names.
std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    auto isIdentStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            i += 2;
        } else if (c == '\'') {
            ++i;
            while (i < s.size() && s[i] != '\'' && s[i] != '\n') i += (s[i] == '\\') ? 2 : 1;
            ++i;
        } else if (isIdentStart(c)) {
            std::size_t j = i;
            while (j < s.size() && isIdent(s[j])) ++j;
            const std::string word = s.substr(i, j - i);
            const bool prefix = word == "L" || word == "u8" || word == "u" || word == "U";
            const bool rawPrefix = word == "R" || word == "LR" || word == "u8R" || word == "uR" || word == "UR";
            // When a prefix is directly followed by a quote, the prefix is dropped. A plain prefix
            // leaves i at the quote, so the next pass reads the literal as an ordinary string.
            if ((prefix || rawPrefix) && j < s.size() && s[j] == '"') {
                i = j;  // the literal follows; its prefix is no identifier
                if (rawPrefix) {
                    const std::size_t open = s.find('(', i);
                    // The delimiter is the text between the quote and '(', so R"x(a)x" is closed
                    // by )x" and its body is a.
                    const std::string delimiter = std::string(")").append(s, i + 1, open - i - 1).append("\"");
                    const std::size_t close = s.find(delimiter, open);
                    // A raw body is taken verbatim and decoded as UTF-8, with no escape handling;
                    // an unclosed raw literal runs to the end of the source.
                    const std::string body = s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
                    Token t{Token::kString, {}, DecodeUtf8(body), 0, line};
                    line += int(std::count(body.begin(), body.end(), '\n'));
                    tokens.push_back(std::move(t));
                    i = close == std::string::npos ? s.size() : close + delimiter.size();
                }
                continue;
            }
            tokens.push_back({Token::kIdentifier, word, {}, 0, line});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < s.size() && (isIdent(s[i]) || s[i] == '.' || s[i] == '\'')) ++i;
        } else if (c == '"') {
            std::wstring text;
            // Plain bytes are collected and decoded as UTF-8 only at each escape or at the end of
            // the literal, so an escape's code point is never mixed into a multibyte sequence.
            std::string pending;  // raw UTF-8 bytes between escapes
            ++i;
            // An ordinary literal ends at its closing quote or at the end of the line.
            while (i < s.size() && s[i] != '"' && s[i] != '\n') {
                if (s[i] == '\\') {
                    text += DecodeUtf8(pending);
                    pending.clear();
                    i = ReadEscape(s, i, text);
                } else {
                    pending.push_back(s[i++]);
                }
            }
            text += DecodeUtf8(pending);
            ++i;
            tokens.push_back({Token::kString, {}, text, 0, line});
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else {
            tokens.push_back({Token::kPunct, {}, {}, c, line});
            ++i;
        }
    }
    return tokens;
}

}  // namespace

namespace {

bool IsPunct(const Token& t, char c) { return t.kind == Token::kPunct && t.punct == c; }

// The value of a designated initialiser whose field name is at k
// (".name = L"..." L"..."", up to the next ',' or '}'), when it is nothing
// but string literals.
bool DesignatedText(const std::vector<Token>& tokens, std::size_t k, FoundLiteral& out) {
    // Accepts only the pattern '{' or ',', then '.', the name and '=', with at least one token
    // after the '='.
    if (k < 2 || k + 2 >= tokens.size() || tokens[k].kind != Token::kIdentifier || !IsPunct(tokens[k - 1], '.') ||
        !(IsPunct(tokens[k - 2], '{') || IsPunct(tokens[k - 2], ',')) || !IsPunct(tokens[k + 1], '='))
        return false;
    // Fields that name a thing are rejected before their value is read.
    for (const char* name : kNameFields)
        if (tokens[k].identifier == name) return false;
    out = {"." + tokens[k].identifier, 0, {}};
    for (std::size_t m = k + 2; m < tokens.size(); ++m) {
        const Token& t = tokens[m];
        if (IsPunct(t, ',') || IsPunct(t, '}')) break;
        // Any token other than a string, such as an identifier or a nested call, makes the whole
        // value count as not text.
        if (t.kind != Token::kString) return false;
        if (out.line == 0) out.line = t.line;
        out.text += t.text;
    }
    // A value with no string literal at all is not reported.
    return out.line != 0;
}

}  // namespace

std::vector<FoundLiteral> FindTranslatedLiterals(const std::string& source) {
    std::vector<FoundLiteral> found;
    const std::vector<Token> tokens = Tokenize(source);
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (tokens[k].kind != Token::kIdentifier) continue;
        // Designated fields are tried first, so an identifier that begins one is never also
        // treated as a call.
        if (FoundLiteral designated; DesignatedText(tokens, k, designated)) {
            found.push_back(std::move(designated));
            continue;
        }
        const LookupCall* call = nullptr;
        for (const LookupCall& c : kLookupCalls) {
            if (tokens[k].identifier == c.name) call = &c;
        }
        // A listed name counts as a call only when '(' follows it directly.
        if (!call || tokens[k + 1].kind != Token::kPunct || tokens[k + 1].punct != '(') continue;
        int depth = 0;
        int argument = 0;
        bool onlyStrings = true;
        bool anyString = false;
        std::wstring text;
        int line = 0;
        auto finish = [&]() {
            // An argument is recorded only when its position's bit is set and it consists of at
            // least one string literal and nothing else; adjacent literals are concatenated. The
            // 32 limit keeps the shift within the mask's width.
            if (argument < 32 && (call->arguments >> argument & 1u) && onlyStrings && anyString)
                found.push_back({call->name, line, text});
            onlyStrings = true;
            anyString = false;
            text.clear();
        };
        for (std::size_t m = k + 1; m < tokens.size(); ++m) {
            const Token& t = tokens[m];
            if (t.kind == Token::kPunct && (t.punct == '(' || t.punct == '[' || t.punct == '{')) {
                // Only the call's own opening parenthesis is skipped. A nested bracket falls
                // through and marks its argument as not only strings.
                if (depth++ == 0) continue;
            } else if (t.kind == Token::kPunct && (t.punct == ')' || t.punct == ']' || t.punct == '}')) {
                // The bracket that closes the call finishes the last argument.
                if (--depth == 0) {
                    finish();
                    break;
                }
            } else if (depth == 1 && t.kind == Token::kPunct && t.punct == ',') {
                finish();
                ++argument;
                continue;
            }
            if (depth == 1 && t.kind == Token::kString) {
                if (!anyString) line = t.line;
                anyString = true;
                text += t.text;
            } else {
                // The outer loop does not skip past the call, so a listed call nested inside
                // another one's arguments is still found when k reaches it.
                onlyStrings = false;
            }
        }
    }
    return found;
}

bool HasLetters(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t c) {
        // Any character at or above 0x80 counts as a letter, including U+FFFD.
        return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c >= 0x80;
    });
}


std::wstring DecodeUtf8(const std::string& s) {
    std::wstring out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes, for example 0xC3 gives 1. Bytes
        // that cannot start a sequence give -1.
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        std::uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
        // A sequence that would run past the end, or that has a byte not of the form 10xxxxxx,
        // becomes U+FFFD. Decoding then resumes at the next byte, so one bad byte costs one
        // replacement. For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        bool ok = extra >= 0 && i + std::size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + std::size_t(k)]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3Fu);
        }
        if (!ok) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        AppendCodePoint(out, c);
        i += std::size_t(extra) + 1;
    }
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are, with no line-ending translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qktest
