#pragma once

#include "ZuzodozizOrir/Json/DecodingError.h"

#include <QString>

namespace ZuzodozizOrir {

// The refusal of the strict card reader: one text naming the first breach ("cardId is empty",
// "unknown field extra", "answered does not match a choice", ...).
//
// It is a DecodingError (kind dataCorrupted, description = the text), so a record that holds a card and
// reads it with the JSON readers refuses and reports it like any other decoding failure.
class CardV0Error : public DecodingError {
public:
    explicit CardV0Error(QString text)
        : DecodingError(Kind::dataCorrupted, std::move(text))
    {
    }

    const QString &text() const { return description(); }
    bool operator==(const CardV0Error &other) const { return text() == other.text(); }
};

} // namespace ZuzodozizOrir
