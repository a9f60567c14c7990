// What the tests read from the host's sources: the literals the translation
// lookup receives (the arguments of TranslateText, TranslatableText, the
// formats of FormatTranslated and the tools' own message helpers, the texts
// of the panel kit's row builders and the text fields of designated
// initialisers), found by a small tokenizer that skips comments and
// character literals; and UTF-8 text decoded to wide strings.
// Platform-free; nothing here throws but std::bad_alloc.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qktest {

struct FoundLiteral {
    std::string call;  // the call's name, or ".field" for a designated one
    int line = 0;
    std::wstring text;
};

// Every literal argument of the lookup calls in the source text, and every
// literal text field of a designated initialiser. An argument or a value
// counts when it is nothing but string literals (concatenated as the
// compiler does).
std::vector<FoundLiteral> FindTranslatedLiterals(const std::string& source);

// Whether the text has a letter (of any script): numbers such as the
// panels' defaults have none.
bool HasLetters(const std::wstring& text);

// UTF-8 to wide text; a malformed sequence becomes U+FFFD.
std::wstring DecodeUtf8(const std::string& s);

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace qktest
