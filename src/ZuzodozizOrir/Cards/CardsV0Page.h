#pragma once

#include "ZuzodozizOrir/Cards/CardV0.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// All cards of one thread, as the companion lists them. Lenient about its cards: a refused card and a card
// of another thread are dropped, the rest kept in order. Strict about its envelope: "schemaVersion" must
// be "0.1" (else CardV0Error "page schemaVersion " + the text), "threadId" text and "cards" an array (else
// the JSON readers' errors). Other keys are ignored.
struct CardsV0Page {
    QString threadId; // may be empty
    QList<CardV0> cards;

    bool operator==(const CardsV0Page &) const = default;
    static CardsV0Page fromJson(const nlohmann::json &value);
};

} // namespace ZuzodozizOrir
