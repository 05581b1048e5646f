/*
 * Checks that a JSON text is one object whose top-level keys are exactly the expected set, each
 * present once. A scanner walks the raw bytes, since a parsed object would no longer show a
 * duplicate key. Keys are decoded and collected, while values are only stepped over to find the
 * next comma or closing brace. Passing therefore doesn't prove that the values are valid JSON.
 */
#include "ZuzodozizOrir/Assistant/AssistantStrictJSON.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace ZuzodozizOrir::AssistantStrictJSON {

namespace {

class Scanner {
public:
    explicit Scanner(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_position >= m_bytes.size(); }
    // Needs a byte at the position, so callers test atEnd first.
    char peek() const { return m_bytes.at(m_position); }

    void skipWhitespace()
    {
        // Exactly the four white space characters of JSON; any other is left in place and fails at
        // the next expected character.
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_position;
    }

    void expect(char c)
    {
        if (atEnd() || peek() != c)
            throw ValidationError();
        ++m_position;
    }

    // A quoted string, quotes included, decoded as JSON (escapes resolved).
    std::string string()
    {
        const qsizetype start = m_position;
        expect('"');
        while (true) {
            if (atEnd())
                throw ValidationError();
            const char c = peek();
            if (c == '\\') {
                if (m_position + 1 >= m_bytes.size())
                    throw ValidationError();
                m_position += 2;
                continue;
            }
            // Raw control characters are not allowed in JSON strings. The cast matters where char
            // is signed: UTF-8 bytes from 0x80 up would be negative and be refused.
            if (static_cast<unsigned char>(c) < 0x20)
                throw ValidationError();
            ++m_position;
            if (c == '"')
                break;
        }
        const QByteArrayView quoted = m_bytes.sliced(start, m_position - start);
        const nlohmann::json decoded = nlohmann::json::parse(quoted.begin(), quoted.end());
        return decoded.get<std::string>();
    }

    void skipValue()
    {
        if (atEnd())
            throw ValidationError();
        const char first = peek();
        if (first == '"') {
            string();
        } else if (first == '{' || first == '[') {
            skipContainer();
        } else {
            const qsizetype start = m_position;
            // A number or literal runs to the next comma or brace. "]" isn't a stop because this
            // is called only for members of the top-level object.
            while (!atEnd() && peek() != ',' && peek() != '}')
                ++m_position;
            const QByteArrayView token = m_bytes.sliced(start, m_position - start);
            if (token.trimmed().isEmpty())
                throw ValidationError();
        }
    }

private:
    void skipContainer()
    {
        // The closing brackets still owed, innermost last: {"a":[1]} pushes "}" and "]", then pops
        // them in reverse. Keeping them in a vector instead of recursing means deep nesting
        // doesn't use up the call stack.
        std::vector<char> closers;
        bool inString = false;
        while (!atEnd()) {
            const char c = peek();
            ++m_position;
            // Brackets inside a string are text and must not touch the stack.
            if (inString) {
                if (c == '\\') {
                    if (atEnd())
                        throw ValidationError();
                    ++m_position;
                } else if (c == '"') {
                    inString = false;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                closers.push_back(c == '{' ? '}' : ']');
            } else if (c == '}' || c == ']') {
                if (closers.empty() || closers.back() != c)
                    throw ValidationError();
                closers.pop_back();
                if (closers.empty())
                    return;
            } else if (c == '"') {
                inString = true;
            }
        }
        // The input ended with a bracket or string still open.
        throw ValidationError();
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

} // namespace

void validateObjectKeys(QByteArrayView json, const std::set<std::string> &expectedKeys)
{
    Scanner scanner(json);
    std::set<std::string> seen;
    scanner.skipWhitespace();
    scanner.expect('{');
    scanner.skipWhitespace();
    if (!scanner.atEnd() && scanner.peek() == '}') {
        scanner.expect('}');
    } else {
        while (true) {
            scanner.skipWhitespace();
            // insert reports false for a key already seen, which refuses the duplicate.
            if (!seen.insert(scanner.string()).second)
                throw ValidationError();
            scanner.skipWhitespace();
            scanner.expect(':');
            scanner.skipWhitespace();
            scanner.skipValue();
            scanner.skipWhitespace();
            if (scanner.atEnd())
                throw ValidationError();
            if (scanner.peek() == '}') {
                scanner.expect('}');
                break;
            }
            // After a comma the loop demands another key, so {"a":1,} fails at the brace.
            scanner.expect(',');
        }
    }
    scanner.skipWhitespace();
    // Refuses anything after the object, and comparing whole sets catches missing and unexpected
    // keys alike.
    if (!scanner.atEnd() || seen != expectedKeys)
        throw ValidationError();
}

} // namespace ZuzodozizOrir::AssistantStrictJSON
