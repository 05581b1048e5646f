#pragma once

#include <QByteArrayView>

#include <exception>
#include <set>
#include <string>

namespace ZuzodozizOrir {

// The strict reader's check of sealed or stored JSON objects, run before nlohmann parses them: nlohmann
// silently keeps one of two members with the same key, so a repeated key must be caught here.
namespace AssistantStrictJSON {

class ValidationError : public std::exception {
public:
    const char *what() const noexcept override { return "malformedObject"; }
};

// Returns when `json` is one JSON object (white space around it allowed) whose top-level keys, after
// unescaping, are exactly `expectedKeys`, none repeated. Otherwise throws ValidationError; a key or a
// top-level string value whose escapes do not decode throws nlohmann's own parse error. One forward
// pass; values other than strings are only skipped (their syntax is left to the parser that follows),
// and keys of nested objects are not examined.
void validateObjectKeys(QByteArrayView json, const std::set<std::string> &expectedKeys);

} // namespace AssistantStrictJSON

} // namespace ZuzodozizOrir
