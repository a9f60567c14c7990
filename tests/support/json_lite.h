// A small JSON reader for the strip-packing instances of bench/strip that the
// tests and the benchmarks read: objects, arrays, numbers, strings, literals.
#pragma once

#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace jsonlite {

struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;

    // Looks up a field by key. A missing key, or any key on a value that is not an object, yields
    // one shared Null value, so chained lookups such as v["a"]["b"] on an absent "a" read as Null.
    const Value& operator[](const std::string& k) const {
        static const Value none;
        auto it = fields.find(k);
        return it == fields.end() ? none : it->second;
    }
};

class Parser {
public:
    // Holds a reference to the input, so the string must outlive the parser.
    explicit Parser(const std::string& s) : s_(s) {}
    // Succeeds only when one value is read and nothing but whitespace follows it; on failure, out
    // may be partly filled.
    bool Parse(Value& out) {
        if (!ParseValue(out)) return false;
        Skip();
        return pos_ == s_.size();
    }

private:
    const std::string& s_;
    size_t pos_ = 0;

    void Skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // Skips whitespace before the test, so callers need no separate Skip.
    bool Eat(char c) {
        Skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool ParseString(std::string& out) {
        if (!Eat('"')) return false;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            // The character after a backslash is kept as it is, with no escape decoding, so \n
            // yields the letter n. An unterminated string fails at the final Eat.
            if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
            out += s_[pos_++];
        }
        return Eat('"');
    }
    bool ParseValue(Value& v) {
        Skip();
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            v.kind = Value::Object;
            if (Eat('}')) return true;
            do {
                std::string key;
                Value child;
                if (!ParseString(key) || !Eat(':') || !ParseValue(child)) return false;
                // emplace keeps the first value when a key repeats.
                v.fields.emplace(std::move(key), std::move(child));
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++pos_;
            v.kind = Value::Array;
            if (Eat(']')) return true;
            do {
                Value child;
                if (!ParseValue(child)) return false;
                v.items.push_back(std::move(child));
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') {
            v.kind = Value::String;
            return ParseString(v.text);
        }
        for (const char* lit : {"true", "false", "null"}) {
            const std::string l(lit);
            // Literals are matched by prefix only, so the text after a literal is checked by the
            // caller.
            if (s_.compare(pos_, l.size(), l) == 0) {
                pos_ += l.size();
                // A null literal also sets boolean to false.
                v.kind = l == "null" ? Value::Null : Value::Bool;
                v.boolean = l == "true";
                return true;
            }
        }
        // Read without the locale and correctly rounded on every platform,
        // so both builds see the same coordinates. from_chars takes no '+'.
        const char* begin = s_.data() + pos_;
        const char* stop = s_.data() + s_.size();
        const auto [end, ec] = std::from_chars(begin, stop, v.number);
        // Fails when no number starts here, for example at a '+', a letter or an unknown
        // character.
        if (ec != std::errc() || end == begin) return false;
        v.kind = Value::Number;
        pos_ += static_cast<size_t>(end - begin);
        return true;
    }
};

}  // namespace jsonlite
