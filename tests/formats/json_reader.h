/*
 * Parses a whole text into a tree of Value nodes by recursive descent. parse skips surrounding
 * whitespace, reads one value and fails if anything but whitespace is left over. value dispatches
 * on the next character, and object and array call value again for each element. Errors raised
 * through fail throw std::runtime_error carrying the byte offset where reading stopped.
 */
#pragma once

// A strict little JSON reader for checking files we write (no framework in the programs that
// use it). Objects keep their keys in file order; duplicates are an error.

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvell::test::json
{
struct Value
{
    enum class Kind
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text; // strings; numbers also keep their literal text
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // Linear search in file order; a missing key throws std::out_of_range rather than returning a
    // null value.
    const Value& operator[](const std::string& key) const
    {
        for (const auto& m : members)
            if (m.first == key)
                return m.second;
        throw std::out_of_range("no key " + key);
    }

    bool has(const std::string& key) const
    {
        for (const auto& m : members)
            if (m.first == key)
                return true;
        return false;
    }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto& m : members)
            out.push_back(m.first);
        return out;
    }
};

class Parser
{
public:
    static Value parse(const std::string& text)
    {
        Parser p(text);
        p.skipSpace();
        Value v = p.value();
        p.skipSpace();
        // Rejects documents such as "1 2" in which a second value follows the first.
        if (p.pos != text.size())
            p.fail("text after the document");
        return v;
    }

private:
    explicit Parser(const std::string& t) : s(t) {}

    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::runtime_error("JSON: " + why + " at offset " + std::to_string(pos));
    }

    void skipSpace()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
            ++pos;
    }

    // Returns '\0' at the end of the text, so every test for a specific character fails there
    // instead of reading past the end.
    char peek() const { return pos < s.size() ? s[pos] : '\0'; }

    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("expected '") + c + "'");
        ++pos;
    }

    bool literal(const char* word)
    {
        const std::string w(word);
        // compare clamps the length at the end of the text, so a truncated word such as "tru"
        // simply does not match.
        if (s.compare(pos, w.size(), w) != 0)
            return false;
        pos += w.size();
        return true;
    }

    Value value()
    {
        Value v;
        // Anything that is not an object, array, string or literal is handed to number, which
        // reports an unexpected character when no number character follows.
        const char c = peek();
        if (c == '{')
            object(v);
        else if (c == '[')
            array(v);
        else if (c == '"')
        {
            v.kind = Value::Kind::string;
            v.text = string();
        }
        else if (literal("true") || literal("false"))
        {
            v.kind = Value::Kind::boolean;
            // Only "true" ends in "ue"; "false" ends in "se", so the last two characters tell the
            // two words apart.
            v.boolean = s[pos - 1] == 'e' && s[pos - 2] == 'u';
        }
        else if (literal("null"))
            v.kind = Value::Kind::null;
        else
            number(v);
        return v;
    }

    void object(Value& v)
    {
        v.kind = Value::Kind::object;
        expect('{');
        skipSpace();
        if (peek() == '}')
        {
            ++pos;
            return;
        }
        for (;;)
        {
            skipSpace();
            std::string key = string();
            // Keys are checked against those already read, so {"a":1,"a":2} fails at the second
            // key.
            if (v.has(key))
                fail("duplicate key " + key);
            skipSpace();
            expect(':');
            skipSpace();
            v.members.emplace_back(std::move(key), value());
            skipSpace();
            // After a comma the loop expects another key, so a trailing comma as in {"a":1,} fails
            // when string() finds '}' instead of a quote.
            if (peek() == ',')
            {
                ++pos;
                continue;
            }
            expect('}');
            return;
        }
    }

    void array(Value& v)
    {
        v.kind = Value::Kind::array;
        expect('[');
        skipSpace();
        if (peek() == ']')
        {
            ++pos;
            return;
        }
        for (;;)
        {
            skipSpace();
            v.items.push_back(value());
            skipSpace();
            if (peek() == ',')
            {
                ++pos;
                continue;
            }
            expect(']');
            return;
        }
    }

    std::string string()
    {
        expect('"');
        std::string out;
        // The loop stops at the closing quote or at the end of the text; an unterminated string
        // then fails in the final expect.
        while (pos < s.size() && s[pos] != '"')
        {
            const auto c = static_cast<unsigned char>(s[pos++]);
            if (c < 0x20)
                fail("control character in a string");
            if (c != '\\')
            {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash at the very end reads '\0' and fails as a bad escape.
            const char e = peek();
            ++pos;
            switch (e)
            {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                {
                    if (pos + 4 > s.size())
                        fail("short \\u escape");
                    const auto code = std::stoul(s.substr(pos, 4), nullptr, 16);
                    pos += 4;
                    if (code >= 0x80)
                        fail("non-ASCII \\u escape (not needed here)");
                    out += static_cast<char>(code);
                    break;
                }
                default:
                    fail("bad escape");
            }
        }
        expect('"');
        return out;
    }

    void number(Value& v)
    {
        const auto start = pos;
        if (peek() == '-')
            ++pos;
        // Gathers every character that may appear in a number and lets stod interpret the run; the
        // literal is also kept in text, so callers can compare numbers exactly as written.
        while (pos < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.' ||
                                  s[pos] == 'e' || s[pos] == 'E' || s[pos] == '+' || s[pos] == '-'))
            ++pos;
        if (pos == start)
            fail("unexpected character");
        v.kind = Value::Kind::number;
        v.text = s.substr(start, pos - start);
        v.number = std::stod(v.text);
    }

    // A reference to the caller's text, which must outlive the parser; parse keeps it alive for
    // the whole call.
    const std::string& s;
    std::size_t pos = 0;
};
} // namespace tarvell::test::json
